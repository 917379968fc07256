// The run-queue delay of this process's threads, read from the kernel's
// per-thread statistics: a thread starved of a processor waits for nearly
// all of the time, a sleeping one not at all, and threads left out never count.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/run_queue_wait.hpp"
#include "core/task_files.hpp"

namespace mervane::settle {
namespace {

using std::chrono::milliseconds;

int first_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) return i;
  return -1;
}

// Threads spinning on one processor until destroyed, each first set up by its
// own function for the calling thread (a nice level, a scheduling class).
class Spinners {
 public:
  using SetUp = std::function<bool()>;

  explicit Spinners(std::vector<SetUp> set_ups) : tids_(set_ups.size()) {
    const int cpu = first_cpu();
    for (size_t i = 0; i < set_ups.size(); ++i) {
      threads_.emplace_back([this, cpu, i, set_up = set_ups[i]] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (cpu < 0 || sched_setaffinity(0, sizeof set, &set) != 0 || !set_up()) failed_ = true;
        tids_[i] = gettid();
        ++ready_;
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
    while (ready_.load() < threads_.size()) std::this_thread::yield();
  }

  ~Spinners() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

  bool set_up() const { return !failed_.load(); }
  pid_t tid(size_t i) const { return tids_[i].load(); }

 private:
  std::vector<std::atomic<pid_t>> tids_;
  std::atomic<size_t> ready_{0};
  std::atomic<bool> stop_{false}, failed_{false};
  std::vector<std::thread> threads_;
};

Spinners::SetUp at_nice(int level) {
  return [level] { return setpriority(PRIO_PROCESS, 0, level) == 0; };  // this thread
}

bool idle_class() {
  const sched_param param{};
  return sched_setscheduler(0, SCHED_IDLE, &param) == 0;  // this thread
}

class RunQueueWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/proc/self/task", R_OK) != 0 || access("/proc/self/schedstat", R_OK) != 0)
      GTEST_SKIP() << "no per-thread scheduler statistics";
  }
};

TEST_F(RunQueueWaitTest, CountsAStarvedThreadButNotASleepingOneOrOnesLeftOut) {
  // Two threads spin on one processor: the one at nice 19 gets about 1.5% of it.
  Spinners spinners({at_nice(0), at_nice(19)});
  ASSERT_TRUE(spinners.set_up());
  std::atomic<bool> stop{false};
  std::thread sleeper([&] {
    while (!stop.load()) std::this_thread::sleep_for(milliseconds(50));
  });

  RunQueueWait all, without_spinners;
  const pid_t self = gettid();
  all.update({self});
  without_spinners.update({self, spinners.tid(0), spinners.tid(1)});
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(milliseconds(600));
  const auto waited_all = all.update({self});
  const auto waited_others = without_spinners.update({self, spinners.tid(0), spinners.tid(1)});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  sleeper.join();

  // The starved thread was runnable all along and ran for little of it.
  EXPECT_GE(waited_all, elapsed / 2) << "starved for " << milliseconds(600).count() << " ms";
  // This sleeping thread and the sleeper woke a few times, and found a
  // processor the busy one shares but the other, if any, idle.
  EXPECT_LT(waited_others, milliseconds(60));
}

// The kernel adds a wait to a thread's delay only once the thread runs; one in
// the idle class beside busy threads runs about once in a few seconds.
TEST_F(RunQueueWaitTest, CountsAThreadWaitingForAProcessorBeforeItRuns) {
  Spinners spinners({at_nice(0), at_nice(0), at_nice(0), idle_class});
  ASSERT_TRUE(spinners.set_up()) << "no idle class";

  // Only the idle one counts.
  RunQueueWait wait;
  const pid_t self = gettid();
  auto look = [&] { return wait.update({self, spinners.tid(0), spinners.tid(1), spinners.tid(2)}); };
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::nanoseconds>> looks;
  for (int i = 0; i < 20; ++i) {
    looks.emplace_back(std::chrono::steady_clock::now(), look());
    std::this_thread::sleep_for(milliseconds(100));
  }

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

// Threads asleep until destroyed, as in an idle pool.
class Sleepers {
 public:
  explicit Sleepers(size_t count) {
    for (size_t i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [this] { return stop_; });
      });
  }
  ~Sleepers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The descriptors open in this process; the most there can be where none is
// left to list them.
size_t open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return SIZE_MAX;
  size_t n = 0;
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n - 1;  // the listing's own
}

// The soft limit on open descriptors set to leave `free` of them, until destroyed.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t free) {
    ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit low = saved_;
    low.rlim_cur = open_descriptors() + free;
    ok_ = ok_ && setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewDescriptors() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Among a thousand sleeping threads, with three descriptors to spare, a thread
// that was asleep at the first reads and is then starved is found and counted.
TEST_F(RunQueueWaitTest, FindsAThreadStarvedLateAmongAThousandSleepingOnesWithFewDescriptorsFree) {
  Sleepers sleepers(1000);
  Spinners spinners({at_nice(0), at_nice(0), at_nice(0)});
  ASSERT_TRUE(spinners.set_up());
  std::atomic<bool> go{false}, stop{false};
  std::thread late([&] {
    go.wait(false);  // asleep
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first_cpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
    setpriority(PRIO_PROCESS, 0, 19);  // this thread
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });

  keep_task_files();  // as at the first GPU use
  const size_t descriptors = open_descriptors();
  std::chrono::nanoseconds at_go{}, waited{};
  {
    FewDescriptors few(3);
    ASSERT_TRUE(few.ok());
    RunQueueWait wait;
    const pid_t self = gettid();
    auto look = [&] { return wait.update({self, spinners.tid(0), spinners.tid(1), spinners.tid(2)}); };
    for (int i = 0; i < 5; ++i, std::this_thread::sleep_for(milliseconds(100))) look();
    EXPECT_LE(open_descriptors(), descriptors + 1) << "kept open between calls";
    go = true;
    go.notify_one();
    at_go = look();
    for (int i = 0; i < 40; ++i, std::this_thread::sleep_for(milliseconds(100))) waited = look() - at_go;
  }
  stop = true;
  late.join();

  // Starved for 4 s, found within a few calls.
  EXPECT_GE(waited, milliseconds(1500)) << "counted "
                                          << std::chrono::duration_cast<milliseconds>(waited).count() << " ms";
}

// A thread that ran once, among two thousand asleep, and then waits starved:
// the caller says that nothing ran since, yet the thread's clock is looked at
// within kClockTurn calls of its run, and its waiting counted.
TEST_F(RunQueueWaitTest, FindsAThreadThatRanBeforeCallsThatSayNoneRan) {
  Sleepers sleepers(2000);
  Spinners spinners({at_nice(0), at_nice(0), at_nice(0)});
  ASSERT_TRUE(spinners.set_up());
  std::atomic<bool> go{false}, stop{false}, idle{false};
  std::thread late([&] {  // listed last: the highest thread id
    go.wait(false);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first_cpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
    idle = idle_class();
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });

  RunQueueWait wait;
  const pid_t self = gettid();
  const std::initializer_list<pid_t> skip = {self, spinners.tid(0), spinners.tid(1), spinners.tid(2)};
  wait.update(skip);  // listed, asleep
  go = true;
  go.notify_one();
  std::this_thread::sleep_for(milliseconds(100));
  const auto ran = wait.update(skip);  // it ran since
  std::chrono::nanoseconds waited{};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 15; ++i, std::this_thread::sleep_for(milliseconds(100))) waited = wait.update(skip, true) - ran;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  late.join();
  ASSERT_TRUE(idle.load()) << "no idle class";

  // Found within kClockTurn calls, read, and seen runnable twice.
  EXPECT_GE(waited, elapsed / 3) << std::chrono::duration_cast<milliseconds>(waited).count() << " ms counted in "
                                 << std::chrono::duration_cast<milliseconds>(elapsed).count() << " ms";
}

// Every descriptor below the limit taken, until destroyed: a process that
// leaked them, or ends on "Too many open files".
class NoDescriptorFree {
 public:
  NoDescriptorFree() : few_(16) {
    for (int fd; few_.ok() && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorFree() {
    for (const int fd : taken_) close(fd);
  }
  bool ok() const { return few_.ok() && open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE; }

 private:
  FewDescriptors few_;
  std::vector<int> taken_;
};

// The files are kept from the first GPU use: with no descriptor free at all
// later, a starved thread is still counted, and the waiting thread reads its
// own delay, through the one spare descriptor, which stays one.
TEST_F(RunQueueWaitTest, CountsAStarvedThreadWithNoDescriptorFree) {
  keep_task_files();
  const size_t descriptors = open_descriptors();
  Spinners spinners({at_nice(0), at_nice(19)});
  ASSERT_TRUE(spinners.set_up());
  std::chrono::nanoseconds waited{};
  std::optional<std::chrono::nanoseconds> own;
  {
    NoDescriptorFree none;
    ASSERT_TRUE(none.ok());
    RunQueueWait wait;
    const pid_t self = gettid();
    auto look = [&] { return wait.update({self, spinners.tid(0)}); };
    // The first two looks learn that the thread is runnable.
    look();
    std::this_thread::sleep_for(milliseconds(100));
    const auto first = look();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i, std::this_thread::sleep_for(milliseconds(100))) waited = look() - first;
    own = own_run_queue_delay();
    EXPECT_GE(waited, (std::chrono::steady_clock::now() - start) / 2)
        << std::chrono::duration_cast<milliseconds>(waited).count() << " ms counted";
  }
  EXPECT_TRUE(own) << "the waiting thread's own statistics not read";
  EXPECT_EQ(open_descriptors(), descriptors) << "the spare lost or doubled";
}

// The descriptor the files keep as their spare: the second one on this
// process's thread directory, or one on a thread's file.
int spare_descriptor() {
  const std::string task = "/proc/" + std::to_string(getpid()) + "/task";
  std::vector<int> on_task;
  for (int fd = 0; fd < 4096; ++fd) {
    char link[256];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, size_t(n));
    if (target.rfind(task + "/", 0) == 0) return fd;
    if (target == task) on_task.push_back(fd);
  }
  return on_task.size() == 2 ? on_task[1] : -1;
}

// The program closes the spare and gets its number back for a file of its own,
// with no descriptor free: that file is left alone, and once a descriptor is
// freed and taken again, a starved thread is counted through a new spare.
TEST_F(RunQueueWaitTest, AProgramsFileInTheSparesSlotIsLeftAloneAndTheSpareTakenAgain) {
  keep_task_files();
  Spinners spinners({at_nice(0), at_nice(19)});
  ASSERT_TRUE(spinners.set_up());
  const int spare = spare_descriptor();
  ASSERT_GE(spare, 0);
  RunQueueWait wait;
  const pid_t self = gettid();
  auto look = [&] { return wait.update({self, spinners.tid(0)}); };
  std::chrono::nanoseconds waited{};
  {
    NoDescriptorFree none;
    ASSERT_TRUE(none.ok());
    close(spare);
    const int programs = open("/dev/null", O_RDONLY | O_CLOEXEC);  // takes the slot
    ASSERT_EQ(programs, spare);
    for (int i = 0; i < 3; ++i) look();
    struct stat opened {}, null {};
    EXPECT_TRUE(fstat(programs, &opened) == 0 && stat("/dev/null", &null) == 0 && opened.st_ino == null.st_ino &&
                opened.st_dev == null.st_dev)
        << "the program's file was closed";
    // A descriptor freed for a moment: a read takes it as the spare.
    close(programs);
    look();
    const int refill = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(refill, -1) << "the freed descriptor was not taken again";
    if (refill >= 0) close(refill);
    look();
    std::this_thread::sleep_for(milliseconds(100));
    const auto first = look();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i, std::this_thread::sleep_for(milliseconds(100))) waited = look() - first;
    EXPECT_GE(waited, (std::chrono::steady_clock::now() - start) / 2)
        << std::chrono::duration_cast<milliseconds>(waited).count() << " ms counted";
  }
}

TEST_F(RunQueueWaitTest, AThreadsOwnDelayIsWhatItWaitedForAProcessor) {
  Spinners spinner({at_nice(0)});
  ASSERT_TRUE(spinner.set_up());
  std::optional<std::chrono::nanoseconds> spun_from, spun_to;
  std::chrono::steady_clock::duration elapsed{};
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first_cpu(), &set);
    sched_setaffinity(0, sizeof set, &set);
    setpriority(PRIO_PROCESS, 0, 19);  // this thread
    spun_from = own_run_queue_delay();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < milliseconds(600)) {
    }
    spun_to = own_run_queue_delay();
    elapsed = std::chrono::steady_clock::now() - start;
  }).join();
  const auto slept_from = own_run_queue_delay();
  std::this_thread::sleep_for(milliseconds(300));
  const auto slept_to = own_run_queue_delay();
  ASSERT_TRUE(spun_from && spun_to && slept_from && slept_to);

  // Beside a spinner at nice 0, one at nice 19 waits for nearly all of the time.
  const auto starved = *spun_to - *spun_from;
  EXPECT_GE(starved, elapsed / 2) << std::chrono::duration_cast<milliseconds>(starved).count() << " ms of "
                                  << std::chrono::duration_cast<milliseconds>(elapsed).count();
  EXPECT_LT(*slept_to - *slept_from, milliseconds(60));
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
