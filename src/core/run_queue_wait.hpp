#pragma once
// Time threads of this process spent runnable but waiting for a processor:
// the run-queue delay the kernel keeps per thread in
// /proc/self/task/<tid>/schedstat. A thread starved by a low priority, the
// idle class or a CPU quota on a busy machine waits for nearly all of the
// time; a sleeping one not at all.
//
// The kernel adds a wait to the delay only once it ends, and a starved thread
// may wait longer than the exit wait's bound at a stretch. So a thread seen
// runnable (state R in its stat) at two reads, having neither run nor been
// queued anew in between, counts as waiting between them at once; the delay
// that follows adds only what was not counted so.
//
// A process may have thousands of threads, most of them asleep for good (a
// pool, a server), and few descriptors to spare (see task_files.hpp). So the
// directory is listed again only where the number of threads has changed or
// one has ended; a thread's file is opened, read and closed at once; new
// threads are read as they are listed, kReadsAtListing at a time, the others'
// CPU clocks taken; and a call then reads only
//  - the threads active at their last read (changed since the one before, or
//    runnable);
//  - those of the rest whose CPU clock (a system call, no file) moved since
//    their last read: the clocks of 1 / kClockTurn of them, kClocksAtLeast,
//    are looked at in turn at each call, all of them in kClockTurnPeriod
//    where calls come further apart;
//  - those of the rest runnable by their state, looked at for kStatesInTurn
//    of them a call (or a second) in turn, for one woken that waits without
//    having run yet.
// The exit wait calls it about once a second, and only while nothing else
// shows the driver's progress.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace mervane::settle {

class RunQueueWait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kClockTurn = 4;
  static constexpr Clock::duration kClockTurnPeriod = std::chrono::seconds(4);
  static constexpr size_t kClocksAtLeast = 64;
  static constexpr size_t kStatesInTurn = 32;
  static constexpr size_t kReadsAtListing = 64;

  RunQueueWait() = default;
  RunQueueWait(const RunQueueWait&) = delete;
  RunQueueWait& operator=(const RunQueueWait&) = delete;

  // Adds what the threads but `skip` waited since the last call and returns
  // the sum so far, a thread's within kClockTurn calls of its running, or
  // kClockTurnPeriod where the calls are further apart. A
  // thread counts from the call that first reads it: one that is listed, or
  // past kReadsAtListing new ones, that runs or is found runnable. One that
  // has ended keeps what it added. Where the files can't be read (no
  // /proc, a kernel without scheduler statistics) the sum stays as it is.
  // `none_ran`, where the caller knows that none of the threads but `skip`
  // has run since the last call (their CPU time has not moved), spares the
  // CPU clocks' turn once every clock has been looked at since one last may
  // have run.
  std::chrono::nanoseconds update(std::initializer_list<pid_t> skip, bool none_ran = false) noexcept;

 private:
  // A thread's schedstat, in ns but `runs`.
  struct Sched {
    uint64_t on_cpu = 0;
    uint64_t delay = 0;
    uint64_t runs = 0;
    bool operator==(const Sched&) const = default;
  };
  struct Thread {
    pid_t tid;
    bool fresh = true;       // not read yet: of `last`, only `on_cpu`, from its CPU clock
    Sched last{};            // at its last read
    Clock::time_point read_at{};
    bool runnable = false;   // state R at its last read; read only where `last` had not changed
    bool active = false;     // changed or runnable at its last read: read at every call
    uint64_t counted = 0;    // ns of the wait under way already added, not yet in `last.delay`
  };
  enum class Read { Done, Ended, Failed };
  Read read(Thread& t, Clock::time_point now);
  bool list(int dir, Clock::time_point now);

  std::vector<Thread> threads_;    // by tid
  nlink_t listed_links_ = 0;       // of the directory, at the last listing
  bool ended_since_listing_ = false;
  size_t clocks_from_ = 0;         // where the next turns start, in threads_
  size_t states_from_ = 0;
  size_t clocks_owed_ = 0;         // clocks to look at before a turn may be spared
  std::optional<Clock::time_point> last_call_;
  uint64_t total_ = 0;
};

// The calling thread's run-queue delay so far, from its own schedstat, or
// none where that can't be read now. The kernel adds a wait once it ends: a
// running thread's delay holds every wait up to now.
std::optional<std::chrono::nanoseconds> own_run_queue_delay() noexcept;

}  // namespace mervane::settle
