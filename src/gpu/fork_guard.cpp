#include "gpu/fork_guard.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace mervane::gpu {
namespace {

std::atomic<bool> g_forked{false};

constexpr const char* kForkedProcessMessage =
    "GPU used in a process forked after its parent had used the GPU: the parent's device and driver threads do "
    "not carry over into a forked child. Start worker processes with the 'spawn' start method "
    "(multiprocessing.get_context(\"spawn\")), or create them before the first GPU use.";

}  // namespace

void note_gpu_use() noexcept {
  static std::once_flag armed;
  std::call_once(armed, [] { ::pthread_atfork(nullptr, nullptr, [] { g_forked.store(true); }); });
}

bool forked_after_gpu_use() noexcept { return g_forked.load(std::memory_order_relaxed); }

void check_not_forked() {
  if (forked_after_gpu_use()) throw ForkedProcessError(kForkedProcessMessage);
}

}  // namespace mervane::gpu
