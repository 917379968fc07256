#pragma once
// Time threads of this process spent runnable but waiting for a processor:
// the run-queue delay the kernel keeps per thread in
// /proc/self/task/<tid>/schedstat. A thread starved by a low priority, the
// idle class or a CPU quota on a busy machine waits for nearly all of the
// time; a sleeping one not at all.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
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
  struct Thread {
    pid_t tid;
    int fd;          // its schedstat, kept open: a read is cheaper than an open
    uint64_t delay;  // ns, at the last call
  };
  std::vector<Thread> threads_;  // by tid
  uint64_t total_ = 0;
};

}  // namespace mervane::settle
