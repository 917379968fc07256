#include "core/gpu_settle.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/run_queue_wait.hpp"
#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"

namespace mervane::settle {
namespace {

// The poller polls often at first, for work that ends at once, then backs off;
// the watcher looks a few times a second. Both sleep in between: the wait
// takes little of a processor the driver may be short of.
constexpr auto kFirstPollPause = std::chrono::milliseconds(1);
constexpr auto kPollPause = std::chrono::milliseconds(250);
constexpr auto kLookPause = std::chrono::milliseconds(250);
// How long a finished wait waits for the poller to leave the driver.
constexpr auto kPollerLeaveBound = std::chrono::milliseconds(500);
// How long the streams may take to flush before a stalled process ends
// anyway: a stuck thread may hold a stream's lock.
constexpr auto kFlushBound = std::chrono::seconds(2);

Clock::duration cpu_time(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return {};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

Clock::duration cpu_time(pthread_t thread) {
  clockid_t clock;
  return pthread_getcpuclockid(thread, &clock) == 0 ? cpu_time(clock) : Clock::duration{};
}

// The process's CPU time. The kernel sums it over every thread at each read,
// 1-2 ms with 5,000 of them, unless a process CPU-time timer is armed: then it
// keeps a running sum. So one is armed while the wait lasts, due after
// decades of CPU time, that is never; were it due, SIGURG is ignored by
// default.
class ProcessCpuClock {
 public:
  ProcessCpuClock() {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGURG;
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer_) != 0) return;
    itimerspec never{};
    never.it_value.tv_sec = time_t(1) << 30;  // 34 years
    armed_ = timer_settime(timer_, 0, &never, nullptr) == 0;
    if (!armed_) timer_delete(timer_);
  }
  ~ProcessCpuClock() {
    if (armed_) timer_delete(timer_);
  }
  ProcessCpuClock(const ProcessCpuClock&) = delete;
  ProcessCpuClock& operator=(const ProcessCpuClock&) = delete;

  // Whether a read costs a system call and no more.
  bool cheap() const { return armed_; }
  Clock::duration read() const { return cpu_time(CLOCK_PROCESS_CPUTIME_ID); }

 private:
  timer_t timer_{};
  bool armed_ = false;
};

// Shared by the watch, its poller and the driver's work-done callback, which
// may all outlive the wait.
struct PollState {
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = false;
  bool ended_by_poller = false;  // in its own poll, which returns without waiting for a lock
  bool poller_left = false;      // the poller has made its last call to the driver
  std::atomic<pid_t> poller{0};

  void end(bool by_poller) {
    std::lock_guard lock(mutex);
    ended = true;
    ended_by_poller = by_poller;
    ended_changed.notify_all();
  }
  // Waits up to `pause` for the end; true once ended.
  bool wait_for_end(Clock::duration pause) {
    std::unique_lock lock(mutex);
    return ended_changed.wait_for(lock, pause, [&] { return ended; });
  }
  // The poller's last step: the work has ended, or this thread saw it end.
  void leave() {
    std::lock_guard lock(mutex);
    ended = poller_left = true;
    ended_changed.notify_all();
  }
  // Waits for the poller to leave: for as long as it takes where the work's
  // end came from its own poll, else up to `bound`. True once it has left.
  bool wait_for_leave(Clock::duration bound) {
    std::unique_lock lock(mutex);
    if (ended_by_poller) {
      ended_changed.wait(lock, [&] { return poller_left; });
      return true;
    }
    return ended_changed.wait_for(lock, bound, [&] { return poller_left; });
  }
};

// Asks the driver to end `state` once the submissions made on `queue` so far
// have ended. Whichever thread then submits or polls runs the callback, so a
// poller starved of the device's lock by a thread that keeps submitting does
// not hold the wait.
void end_when_work_done(WGPUQueue queue, const std::shared_ptr<PollState>& state) {
  gpu::on_submitted_work_done(queue, [state] {
    state->end(gettid() == state->poller.load(std::memory_order_relaxed));
  });
}

// Polls the device on a thread of its own until the submissions made on
// `queue` before the watch have ended, or until the driver's work-done
// callback says so first; the waiting thread makes no call to the driver. The
// CPU time and run-queue delay of that thread and of the waiting one are not
// the driver's.
class DeviceWatch final : public Watch {
 public:
  DeviceWatch(WGPUDevice device, WGPUQueue queue) : device_(device), self_(pthread_self()), self_tid_(gettid()) {
    try {
      poller_ = std::thread([device, queue, state = state_] {
        state->poller.store(gettid(), std::memory_order_relaxed);
        pthread_setname_np(pthread_self(), "mervane-settle");
        {
          // Taken before anything can end the wait, while the caller holds the
          // device and queue: the wait may end while this thread is inside a
          // poll, and the caller may release the device then.
          wgpuDeviceAddRef(device);
          const gpu::Device held(device);
          end_when_work_done(queue, state);
          for (Clock::duration pause{}; !state->wait_for_end(pause) && !gpu::queue_empty(held.get());
               pause = std::clamp<Clock::duration>(2 * pause, kFirstPollPause, kPollPause)) {
          }
        }  // released before a poll of this thread's ends the wait
        state->leave();
      });
    } catch (...) {  // no thread: poll here
      end_when_work_done(queue, state_);
    }
  }

  // Joins the poller once it is out of the driver, so that at exit no call of
  // it overlaps the exit handlers; but not when it is still inside a poll, on
  // a lock another thread keeps taking, after kPollerLeaveBound: it ends
  // after that poll.
  ~DeviceWatch() override {
    if (!poller_.joinable()) return;
    if (state_->wait_for_leave(kPollerLeaveBound)) {
      poller_.join();
    } else {
      poller_.detach();
    }
  }

  bool finished() override {
    if (!poller_.joinable() && gpu::queue_empty(device_)) return true;
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }

  Progress progress() override {
    // Where the process's CPU time is summed over its threads at each read,
    // it is taken twice a progress window.
    if (const Clock::time_point now = Clock::now(); process_cpu_.cheap() || now - others_at_ >= kProgressWindow / 2) {
      others_ = process_cpu_.read() - own_threads_cpu();
      others_at_ = now;
    }
    return {others_, gpu::finished_submissions(), own_run_queue_delay()};
  }

  // Where the thread files can't be read (no /proc), waiting stays zero and
  // only CPU time and ended submissions count, so a starved driver may be
  // given up.
  Clock::duration waiting() override {
    // The other threads' CPU time lies between what the process's less this
    // thread's and the poller's read after and before it: where its least now
    // is no more than its most at the last call, none of them ran since.
    bool none_ran = false;
    if (process_cpu_.cheap()) {
      const Clock::duration before = own_threads_cpu();
      const Clock::duration process = process_cpu_.read();
      const Clock::duration after = own_threads_cpu();
      none_ran = others_most_ && process - after <= *others_most_;
      others_most_ = process - before;
    }
    return waiting_.update({self_tid_, state_->poller.load(std::memory_order_relaxed)}, none_ran);
  }

  Clock::time_point now() override { return Clock::now(); }

  // The CPU time of this thread and the poller.
  Clock::duration own_threads_cpu() {
    return cpu_time(self_) + (poller_.joinable() ? cpu_time(poller_.native_handle()) : Clock::duration{});
  }

  void pause() override { state_->wait_for_end(poller_.joinable() ? kLookPause : kPollPause); }

 private:
  WGPUDevice device_;
  pthread_t self_;
  pid_t self_tid_;
  std::shared_ptr<PollState> state_ = std::make_shared<PollState>();
  RunQueueWait waiting_;
  ProcessCpuClock process_cpu_;
  std::optional<Clock::duration> others_most_;  // the most the other threads' CPU time was at the last waiting()
  Clock::duration others_{};  // CPU time of the other threads
  Clock::time_point others_at_{};
  std::thread poller_;
};

// Flushes the C and C++ standard streams, giving up after kFlushBound.
void flush_streams() {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool flushed = false;
  };
  auto done = std::make_shared<Done>();
  auto flush = [done] {
    std::cout.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::lock_guard lock(done->mutex);
    done->flushed = true;
    done->changed.notify_all();
  };
  try {
    std::thread(flush).detach();
  } catch (...) {
    flush();
    return;
  }
  std::unique_lock lock(done->mutex);
  done->changed.wait_for(lock, kFlushBound, [&] { return done->flushed; });
}

[[noreturn]] void end_stalled() {
  flush_streams();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kStallBound).count();
  const std::string line = "mervane: the GPU made no progress for " + std::to_string(seconds) +
                           " s at exit; ending the process without waiting for it\n";
  // Straight to the descriptor: the stream's lock may be held by a stuck thread.
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(kStalledExitStatus);
}

}  // namespace

Outcome wait_while_progressing(Watch& watch) {
  Clock::time_point last_progress = watch.now();
  Clock::time_point window_start = last_progress;
  Clock::time_point last_look = last_progress;
  Progress base = watch.progress();
  std::optional<Clock::duration> own_waiting = base.own_waiting;  // at the last look that read it
  std::optional<Clock::duration> waiting_base;  // read at the window's start, where it was
  while (!watch.finished()) {
    // The clock after the statistics: a wait of this thread inside the look
    // falls in the gap that ends here, and is credited to it.
    const Progress p = watch.progress();
    const Clock::time_point now = watch.now();
    // Waited for a processor since the last look that read it, never negative:
    // a failed look's wait is credited at the next good one.
    Clock::duration waited{};
    if (p.own_waiting) {
      if (own_waiting) waited = std::max(*p.own_waiting - *own_waiting, Clock::duration{});
      own_waiting = p.own_waiting;
    }
    if (const Clock::duration unseen = now - last_look - kLookGap - waited; unseen > Clock::duration{}) {
      last_progress += unseen;
      window_start += unseen;
    }
    last_look = now;
    if (p.finished_submissions != base.finished_submissions || p.cpu - base.cpu >= kProgressCpu) {
      last_progress = window_start = now;
      base = p;
      waiting_base.reset();
    } else if (now - window_start >= kProgressWindow) {
      // CPU time short of the mark in a window does not add up; waiting may
      // make up for it.
      const Clock::duration waiting = watch.waiting();
      if (waiting_base && waiting - *waiting_base >= kStarvedWait) last_progress = now;
      window_start = now;
      base = p;
      waiting_base = waiting;
    }
    if (now - last_progress >= kStallBound) return Outcome::Stalled;
    watch.pause();
  }
  return Outcome::Finished;
}

void settle_device_or_exit(WGPUDevice device, WGPUQueue queue) noexcept {
  DeviceWatch watch(device, queue);
  if (wait_while_progressing(watch) == Outcome::Stalled) end_stalled();
}

}  // namespace mervane::settle
