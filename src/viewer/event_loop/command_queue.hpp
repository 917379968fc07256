#pragma once
// The loop's user-event queue: the standard-input reader posts commands from
// its thread, the loop drains them on the main thread. Posting wakes the
// loop; once the loop has closed the queue a post fails and the command is
// dropped.
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

class CommandQueue {
 public:
  // `wake` runs under the queue's lock after each post, never after close().
  explicit CommandQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  bool post(ViewerCmd command);
  std::vector<ViewerCmd> drain();
  // Refuses every later post; after it returns `wake` is not called again.
  void close();
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ViewerCmd> commands_;
  std::function<void()> wake_;
  bool open_ = true;
};

}  // namespace mervane::viewer
