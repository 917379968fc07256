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
#include <utility>
#include <vector>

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

// The kernel adds a wait to a thread's delay only once the thread runs; one in
// the idle class beside busy threads runs about once in a few seconds.
TEST(RunQueueWait, CountsAThreadWaitingForAProcessorBeforeItRuns) {
  if (access("/proc/self/task", R_OK) != 0 || access("/proc/self/schedstat", R_OK) != 0)
    GTEST_SKIP() << "no per-thread scheduler statistics";
  const int cpu = first_cpu();
  ASSERT_GE(cpu, 0);
  constexpr int kBusy = 3;
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tids[kBusy + 1] = {};
  std::atomic<int> ready{0}, failed{0};
  auto spin = [&](int i) {
    pin_to(cpu);
    const sched_param param{};
    if (i == kBusy && sched_setscheduler(0, SCHED_IDLE, &param) != 0) ++failed;  // this thread
    tids[i] = gettid();
    ++ready;
    while (!stop.load(std::memory_order_relaxed)) {
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i <= kBusy; ++i) threads.emplace_back(spin, i);
  while (ready.load() < kBusy + 1) std::this_thread::yield();

  // Only the idle one counts.
  RunQueueWait wait;
  const pid_t self = gettid();
  auto look = [&] { return wait.update({self, tids[0].load(), tids[1].load(), tids[2].load()}); };
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::nanoseconds>> looks;
  for (int i = 0; i < 20; ++i) {
    looks.emplace_back(std::chrono::steady_clock::now(), look());
    std::this_thread::sleep_for(milliseconds(100));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failed.load(), 0) << "no idle class";

  // Every stretch of 0.8 s or more after the first looks, which only learn
  // that the thread is runnable, counts at least half of it.
  for (size_t i = 2; i < looks.size(); ++i) {
    for (size_t j = i + 1; j < looks.size(); ++j) {
      const auto stretch = looks[j].first - looks[i].first;
      const auto counted = looks[j].second - looks[i].second;
      if (stretch >= milliseconds(800) && counted < stretch / 2) {
        ADD_FAILURE() << "looks " << i << " to " << j << ": "
                      << std::chrono::duration_cast<milliseconds>(counted).count() << " ms counted in "
                      << std::chrono::duration_cast<milliseconds>(stretch).count() << " ms";
        return;
      }
    }
  }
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
