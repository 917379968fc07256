#pragma once
// Time threads of this process spent runnable but waiting for a processor:
// the run-queue delay the kernel keeps per thread in
// /proc/self/task/<tid>/schedstat. A thread starved by a low priority, the
// idle class or a CPU quota on a busy machine waits for nearly all of the
// time; a sleeping one not at all.
//
// The kernel adds a wait to the delay only once it ends, and a starved thread
// may wait longer than the exit wait's bound at a stretch. So a thread seen
// runnable (state R in its stat) at two calls, having neither run nor been
// queued anew in between, counts as waiting between them at once; the delay
// that follows adds only what was not counted so.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace mervane::settle {

class RunQueueWait {
 public:
  RunQueueWait() = default;
  RunQueueWait(const RunQueueWait&) = delete;
  RunQueueWait& operator=(const RunQueueWait&) = delete;
  ~RunQueueWait();

  // Adds what the threads but `skip` waited since the last call and returns
  // the sum so far. A thread counts from the call that first sees it; one
  // that has ended keeps what it added. Where the files can't be read (no
  // /proc, a kernel without scheduler statistics) the sum stays zero.
  std::chrono::nanoseconds update(std::initializer_list<pid_t> skip) noexcept;

 private:
  // A thread's schedstat, in ns but `runs`.
  struct Sched {
    uint64_t on_cpu = 0;
    uint64_t delay = 0;
    uint64_t runs = 0;
    bool operator==(const Sched&) const = default;
  };
  // None once the thread has ended.
  static std::optional<Sched> read_sched(int fd);
  struct Thread {
    pid_t tid;
    int fd;            // its schedstat, kept open: a read is cheaper than an open
    Sched last;        // at the last call
    bool runnable;     // state R at the last call; read only where `last` had not changed
    uint64_t counted;  // ns of the wait under way already added, not yet in `last.delay`
  };
  std::vector<Thread> threads_;  // by tid
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point last_call_{};
};

}  // namespace mervane::settle
