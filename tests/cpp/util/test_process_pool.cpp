// The process's worker pool across fork(): a descendant never takes a pool
// whose threads stayed in an ancestor, nor waits for a lock one of them held.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "sanitizer.hpp"
#include "util/process_pool.hpp"

namespace mervane {
namespace {

// 0 when a job submitted to the pool ran, 1 when the pool refused it; the
// alarm ends a process left waiting for workers it lacks (SIGALRM).
int run_a_job_on_the_pool(unsigned alarm_seconds) {
  alarm(alarm_seconds);
  ThreadPool* pool = process_pool();
  if (!pool) return 0;  // a single core: callers work alone
  auto done = std::make_shared<std::latch>(1);
  if (!pool->submit([done] { done->count_down(); })) return 1;
  done->wait();
  return 0;
}

// The exit code of a waited child, or 100 + n for one ended by signal n.
int code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status); }

int exit_code(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 99;
  return code_of(status);
}

constexpr int kNoPidNamespace = 77;
constexpr int kNoPidChoice = 78;  // the namespace's next id cannot be set

// Run in a child of the test: in a pid namespace of its own, whose ids are
// ours to hand out again, a process starts the pool and forks a child, then
// ends; the child forks a grandchild that is given the first process's id.
int pool_of_a_grandchild_given_its_grandparents_pid() {
  if (unshare(CLONE_NEWPID) != 0) return kNoPidNamespace;
  const pid_t init = fork();  // pid 1 of the namespace: the orphaned child's new parent
  if (init != 0) return exit_code(init);
  const pid_t first = fork();
  if (first == 0) {
    if (run_a_job_on_the_pool(10) != 0) _exit(2);
    const pid_t parent = getpid();
    if (fork() == 0) {
      while (kill(parent, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // until reaped
      FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");  // of the caller's namespace
      if (!last || std::fprintf(last, "%d", parent - 1) < 0 || std::fclose(last) != 0) _exit(kNoPidChoice);
      const pid_t grandchild = fork();
      if (grandchild == 0) _exit(getpid() == parent ? run_a_job_on_the_pool(10) : 4);
      _exit(exit_code(grandchild));
    }
    _exit(0);
  }
  if (exit_code(first) != 0) _exit(5);
  int status = 0;
  _exit(waitpid(-1, &status, 0) > 0 ? code_of(status) : 6);
}

TEST(ProcessPool, AGrandchildGivenItsGrandparentsPidStartsAPoolOfItsOwn) {
  // The first process forks while its pool, just started, allocates.
  if (test::sanitizer_run()) GTEST_SKIP() << test::kForksBesideAllocatingThreads;
  const pid_t helper = fork();
  if (helper == 0) _exit(pool_of_a_grandchild_given_its_grandparents_pid());
  const int code = exit_code(helper);
  if (code == kNoPidNamespace || code == kNoPidChoice) GTEST_SKIP() << "no pid namespace of our own to be had";
  EXPECT_EQ(code, 0) << "100 + 14: the grandchild waited for workers it does not have";
}

// A thread starts the pool while the process forks: the child must not wait
// for the lock or the half-made pool of the thread that stayed behind.
TEST(ProcessPool, AChildForkedWhileAThreadStartsThePoolRunsItsJobs) {
  // The starting thread allocates at the fork.
  if (test::sanitizer_run()) GTEST_SKIP() << test::kForksBesideAllocatingThreads;
  std::vector<int> codes;
  for (int attempt = 0; attempt < 60; ++attempt) {
    const pid_t parent = fork();  // a process with no pool yet
    if (parent == 0) {
      std::atomic<bool> starting{false};
      std::thread starter([&starting] {
        starting.store(true);
        process_pool();
      });
      while (!starting.load()) {
      }
      // Up to 0.6 ms into the pool's start, spun: a sleep overshoots.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(10 * attempt);
      while (std::chrono::steady_clock::now() < until) {
      }
      const pid_t child = fork();
      if (child == 0) _exit(run_a_job_on_the_pool(2));
      starter.join();
      _exit(exit_code(child));
    }
    codes.push_back(exit_code(parent));
  }
  EXPECT_EQ(codes, std::vector<int>(codes.size(), 0))
      << std::count(codes.begin(), codes.end(), 100 + SIGALRM) << " of " << codes.size()
      << " children waited for ever (100 + 14)";
}

}  // namespace
}  // namespace mervane
