#include "gpu/fork_guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace mervane::gpu {
namespace {

std::atomic<bool> g_forked{false};

constexpr const char* kForkedProcessMessage =
    "GPU used in a process forked after its parent had used the GPU: the parent's device and driver threads do "
    "not carry over into a forked child. Start worker processes with the 'spawn' start method "
    "(multiprocessing.get_context(\"spawn\")), or create them before the first GPU use.";

// Runs first among the exit handlers of a forked child: registered in the
// child, after every handler inherited from the parent. The interpreter has
// finished by then; the driver's handlers, which join and wait for threads the
// child does not have, are skipped.
void end_child(int status, void*) noexcept {
  std::fflush(nullptr);
  ::_exit(status);
}

void on_fork_child() noexcept {
  g_forked.store(true);
  ::on_exit(end_child, nullptr);
}

}  // namespace

void note_gpu_use() noexcept {
  static std::once_flag armed;
  std::call_once(armed, [] { ::pthread_atfork(nullptr, nullptr, on_fork_child); });
}

bool forked_after_gpu_use() noexcept { return g_forked.load(std::memory_order_relaxed); }

void check_not_forked() {
  if (forked_after_gpu_use()) throw ForkedProcessError(kForkedProcessMessage);
}

}  // namespace mervane::gpu
