// The run-queue delay of this process's threads, read from the kernel's
// per-thread statistics: a thread starved of a processor waits for nearly
// all of the time, a sleeping one not at all, and threads left out never count.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/run_queue_wait.hpp"

namespace mervane::settle {
namespace {

using std::chrono::milliseconds;

bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;  // this thread only
}

int first_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) return i;
  return -1;
}

TEST(RunQueueWait, CountsAStarvedThreadButNotASleepingOneOrOnesLeftOut) {
  if (access("/proc/self/task", R_OK) != 0 || access("/proc/self/schedstat", R_OK) != 0)
    GTEST_SKIP() << "no per-thread scheduler statistics";
  const int cpu = first_cpu();
  ASSERT_GE(cpu, 0);
  std::atomic<bool> stop{false};
  std::atomic<pid_t> starved_tid{0}, busy_tid{0};
  std::atomic<int> ready{0};
  // Two threads spin on one processor: the one at nice 19 gets about 1.5% of it.
  auto spin = [&](std::atomic<pid_t>& tid, int nice) {
    pin_to(cpu);
    setpriority(PRIO_PROCESS, 0, nice);  // this thread
    tid = gettid();
    ++ready;
    while (!stop.load(std::memory_order_relaxed)) {
    }
  };
  std::thread busy(spin, std::ref(busy_tid), 0);
  std::thread starved(spin, std::ref(starved_tid), 19);
  std::thread sleeper([&] {
    while (!stop.load()) std::this_thread::sleep_for(milliseconds(50));
  });
  while (ready.load() < 2) std::this_thread::yield();

  RunQueueWait all, without_spinners;
  const pid_t self = gettid();
  all.update({self});
  without_spinners.update({self, starved_tid.load(), busy_tid.load()});
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(milliseconds(600));
  const auto waited_all = all.update({self});
  const auto waited_others = without_spinners.update({self, starved_tid.load(), busy_tid.load()});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  busy.join();
  starved.join();
  sleeper.join();

  // The starved thread was runnable all along and ran for little of it.
  EXPECT_GE(waited_all, elapsed / 2) << "starved for " << milliseconds(600).count() << " ms";
  // This sleeping thread and the sleeper woke a few times, and found a
  // processor the busy one shares but the other, if any, idle.
  EXPECT_LT(waited_others, milliseconds(60));
}

TEST(RunQueueWait, ASumThatOnlyGrows) {
  RunQueueWait wait;
  auto last = wait.update({});
  for (int i = 0; i < 20; ++i) {
    std::thread([] { std::this_thread::sleep_for(milliseconds(1)); }).join();  // threads come and go
    const auto now = wait.update({});
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace mervane::settle
