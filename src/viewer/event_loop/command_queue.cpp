/*
 * Thread-safe command queue: every method takes the one mutex, post appends and calls the wake
 * callback while still holding it, drain moves all queued commands out in post order, and close
 * discards them.
 */
#include "viewer/event_loop/command_queue.hpp"

namespace mervane::viewer {

bool CommandQueue::post(ViewerCmd command) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  commands_.push_back(std::move(command));
  if (wake_) wake_();
  return true;
}

std::vector<ViewerCmd> CommandQueue::drain() {
  std::lock_guard lock(mutex_);
  std::vector<ViewerCmd> out(std::make_move_iterator(commands_.begin()), std::make_move_iterator(commands_.end()));
  commands_.clear();
  return out;
}

void CommandQueue::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  commands_.clear();
}

bool CommandQueue::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace mervane::viewer
