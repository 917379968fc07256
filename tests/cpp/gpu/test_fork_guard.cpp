// The GPU fork guard across a lineage of forked processes: which processes
// are refused, how a refused one exits, and that a fork never waits for a lock
// another thread of the parent held. Each test runs in a fresh process (not a
// fork of this one, which may have used the GPU) and each case in a child of
// it, where no GPU use has been recorded yet.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "gpu/fork_guard.hpp"

namespace mervane::gpu {
namespace {

// "ok" where the GPU may be used, "refused" where check_not_forked throws;
// the two answers of the guard must agree.
std::string verdict() {
  try {
    check_not_forked();
  } catch (const ForkedProcessError&) {
    return forked_after_gpu_use() ? "refused" : "thrown but not forked";
  }
  return forked_after_gpu_use() ? "forked but not thrown" : "ok";
}

// What `body` returns in a child.
std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string text = body();
    ssize_t written = write(fds[1], text.data(), text.size());
    _exit(written == ssize_t(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// The exit code of a child that runs `body`, or 100 + n for one ended by signal n.
int exit_code_of(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 99;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// In a fresh process: 0 when `check` holds, else 1 (its failures printed).
template <class F>
void expect_in_fresh_process(F check) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(check() ? 0 : 1), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(ForkGuard, RefusesEveryProcessForkedAfterTheFirstGpuUseOfItsLineage) {
  struct Case {
    const char* name;
    bool use_first;                    // the case's process notes a GPU use before `run`
    std::function<std::string()> run;  // the verdicts of the processes it makes
    const char* expected;
  };
  const auto child_and_grandchild = [] { return verdict() + " " + in_child(verdict); };
  const auto uses_then_forks = [&] {
    note_gpu_use();
    return verdict() + " " + in_child(child_and_grandchild);
  };
  const Case cases[] = {
      {"the first user itself", true, verdict, "ok"},
      {"a child and a grandchild forked before any use", false, [&] { return in_child(child_and_grandchild); },
       "ok ok"},
      {"a child and a grandchild forked after the use", true, [&] { return in_child(child_and_grandchild); },
       "refused refused"},
      {"a child forked before any use that uses the GPU, then its child and grandchild", false,
       [&] { return in_child(uses_then_forks); }, "ok refused refused"},
      {"a refused child that notes a use of its own, then its child and grandchild", true,
       [&] { return in_child(uses_then_forks); }, "refused refused refused"},
  };
  expect_in_fresh_process([&] {
    bool all = true;
    for (const Case& c : cases) {
      const std::string got = in_child([&] {
        if (c.use_first) note_gpu_use();
        return c.run();
      });
      if (got != c.expected) std::fprintf(stderr, "%s: %s, expected %s\n", c.name, got.c_str(), c.expected);
      all = all && got == c.expected;
    }
    return all;
  });
}

// Stands for a driver's exit handler, which waits for threads a forked child
// does not have.
void driver_exit_handler() { _exit(9); }

TEST(ForkGuard, AChildForkedAfterGpuUseExitsWithItsStatusBeforeTheDriversExitHandlers) {
  struct Case {
    const char* name;
    bool use_first;               // the parent notes a GPU use before its exit handler and the fork
    std::function<void()> child;  // ends with exit()
    int expected;                 // 9: the parent's exit handler ran in the child
  };
  const auto exit_3 = [] { std::exit(3); };
  const Case cases[] = {
      {"a child forked after the use", true, exit_3, 3},
      {"a grandchild forked after the use", true, [&] { std::exit(exit_code_of(exit_3) == 3 ? 4 : 5); }, 4},
      {"a child forked before any use", false, exit_3, 9},
      {"a child forked before any use that uses the GPU", false,
       [] {
         note_gpu_use();
         std::exit(3);
       },
       9},
  };
  expect_in_fresh_process([&] {
    bool all = true;
    for (const Case& c : cases) {
      const int got = exit_code_of([&] {
        if (c.use_first) note_gpu_use();
        std::atexit(driver_exit_handler);
        _exit(exit_code_of(c.child));
      });
      if (got != c.expected) std::fprintf(stderr, "%s: %d, expected %d\n", c.name, got, c.expected);
      all = all && got == c.expected;
    }
    return all;
  });
}

// A thread walks a long list of exit handlers, holding the C library's lock
// of that list, while the process forks children after GPU use: each child
// must come out of fork() and end (with _exit: exit() needs that lock too).
TEST(ForkGuard, AForkWhileAnotherThreadHoldsTheExitHandlerLockDoesNotBlockTheChild) {
  expect_in_fresh_process([] {
    note_gpu_use();
    static char handlers_dso, other_dso;
    for (int i = 0; i < 20000; ++i) abi::__cxa_atexit([](void*) {}, nullptr, &handlers_dso);
    std::atomic<bool> stop{false};
    std::thread walker([&stop] {
      while (!stop.load()) abi::__cxa_finalize(&other_dso);  // runs none of them
    });
    int hung = 0;
    for (int i = 0; i < 40 && hung == 0; ++i) {
      const pid_t pid = fork();
      if (pid == 0) _exit(0);
      // A child out of fork() ends within milliseconds; one waiting for the lock never does.
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          ++hung;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    stop.store(true);
    walker.join();
    if (hung) std::fprintf(stderr, "a child waited for the exit handlers' lock\n");
    return hung == 0;
  });
}

}  // namespace
}  // namespace mervane::gpu
