#pragma once
// The wait for the GPU before a process ends. Exit handlers, some of them
// registered by the driver at its first shader compile, tear down state that
// the driver's threads use while they compile or run submitted work; so the
// process waits for that work first, for as long as the driver makes
// progress, however slow, and however starved of processors. A driver that
// makes none for kStallBound is given up: the process ends at once, without
// exit handlers.
//
// Progress is what the CPU can see of the driver's work:
//  - CPU time of the process's other threads, every thread but the wait's
//    own: a CPU adapter (lavapipe) compiles and runs every shader on its own
//    threads, and a hardware driver compiles on the CPU too. At least
//    kProgressCpu in a kProgressWindow counts, so a thread that only wakes now
//    and then does not. A thread of the program that keeps working counts too:
//    the wait can't tell it from the driver's.
//  - Submissions the driver reports ended (gpu::finished_submissions): a
//    hardware GPU runs the work while the CPU sleeps. One submission that
//    runs past the bound alone is beyond the watchdogs systems put on GPU
//    work, which end it as a lost device.
//  - Time those threads spent runnable, waiting for a processor (their
//    run-queue delay): a low priority, the idle class or a CPU quota on a busy
//    machine gives them a few ms a second, yet they are starved, not stuck.
//    At least kStarvedWait in a window counts: some thread was runnable for
//    most of it. A stuck driver's threads sleep; one that wakes now and then
//    waits a few ms each time. It costs a read of each thread that ran, so it
//    is read once a window, at its end, and only where the CPU time and the
//    submissions showed no progress in it; it is judged against the read at
//    the window's start, where there was one.
// Time the wait does not see is neither: a look counts for kLookGap at the
// most, so a process stopped (SIGSTOP, a paused machine) while it waits is
// not taken for a stuck driver when it goes on. Time the waiting thread
// itself spent runnable, waiting for a processor, is seen however long: one
// starved of a processor looks seldom, yet a stuck driver is given up once
// the bound has passed.
#include <chrono>
#include <cstdint>
#include <optional>

#include "gpu/handle.hpp"

namespace mervane::settle {

using Clock = std::chrono::steady_clock;

inline constexpr Clock::duration kStallBound = std::chrono::seconds(10);
inline constexpr Clock::duration kProgressWindow = std::chrono::seconds(1);
inline constexpr Clock::duration kProgressCpu = std::chrono::milliseconds(10);
inline constexpr Clock::duration kStarvedWait = std::chrono::milliseconds(500);
inline constexpr Clock::duration kLookGap = std::chrono::milliseconds(500);

// The status of a process whose driver was given up.
inline constexpr int kStalledExitStatus = 1;

struct Progress {
  Clock::duration cpu{};            // of the threads doing the driver's work
  uint64_t finished_submissions = 0;
  // Runnable, waiting for a processor, of the thread that waits, since it
  // began; none where it can't be read.
  std::optional<Clock::duration> own_waiting;
};

// What the wait looks at; the real one polls the device.
class Watch {
 public:
  virtual ~Watch() = default;
  virtual bool finished() = 0;  // the work waited for has ended
  virtual Progress progress() = 0;
  // Runnable, waiting for a processor, summed over the threads doing the
  // driver's work: a sum that only grows.
  virtual Clock::duration waiting() = 0;
  virtual Clock::time_point now() = 0;
  virtual void pause() = 0;  // between two looks; may end early once finished
};

enum class Outcome { Finished, Stalled };

// Waits until `watch` is finished, or until it has made no progress for
// kStallBound.
Outcome wait_while_progressing(Watch& watch);

// Waits for every submission made on `queue` (of `device`) before the call,
// not for later ones of other threads, polling the device on a thread of its
// own (a poll may block on a lock a stuck driver thread holds, or that another
// thread keeps taking; the driver then reports the end from that thread's
// submission or poll). That thread may outlive the call, with its own
// reference on the device, until its poll returns. Stalled:
// flushes the C streams, writes one line to stderr and ends the process with
// kStalledExitStatus, running no exit handler.
void settle_device_or_exit(WGPUDevice device, WGPUQueue queue) noexcept;

}  // namespace mervane::settle
