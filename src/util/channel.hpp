#pragma once
// Multi-producer channel, unbounded or with a capacity. Senders are copied
// freely; the channel closes for the receiver once the last Sender is gone
// and the queue is drained, and refuses sends once the Receiver is gone.
// recv() may be called from several threads: each value goes to exactly one
// caller. send() never blocks: a bounded channel holding `capacity` values
// refuses the value.
//
//   auto [tx, rx] = make_channel<int>();       // unbounded
//   auto [btx, brx] = make_channel<int>(32);   // at most 32 queued
//   if (!btx.send(7)) ...                      // full, or the receiver is gone
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mervane {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  size_t senders = 0;
  size_t capacity = 0;  // 0: unbounded
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0);

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : s_(o.s_) { attach(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // False (and the value dropped) when the receiver is gone, this sender
  // was reset or a bounded channel is full.
  bool send(T value) const {
    if (!s_) return false;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      if (s_->capacity != 0 && s_->queue.size() >= s_->capacity) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->ready.notify_one();
    return true;
  }

  // Drops this sending end.
  void reset() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lock(s_->mutex);
      last = --s_->senders == 0;
    }
    if (last) s_->ready.notify_all();
    s_.reset();
  }

  explicit operator bool() const { return s_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
  void attach() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

enum class RecvStatus { Value, Timeout, Closed };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next value; nullopt once the channel is closed and empty.
  std::optional<T> recv() const {
    std::unique_lock lock(s_->mutex);
    s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop(lock);
  }

  // The next value within `timeout`, with the reason when there is none.
  std::pair<RecvStatus, std::optional<T>> recv_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(s_->mutex);
    bool woke = s_->ready.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
    if (!woke) return {RecvStatus::Timeout, std::nullopt};
    std::optional<T> v = pop(lock);
    return {v ? RecvStatus::Value : RecvStatus::Closed, std::move(v)};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}

  std::optional<T> pop(std::unique_lock<std::mutex>&) const {
    if (s_->queue.empty()) return std::nullopt;
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }

  // Refuses further sends and drops what is queued (outside the lock, as
  // dropping a value may drop a Sender of this very channel).
  void close() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped.swap(s_->queue);
    }
    s_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace mervane
