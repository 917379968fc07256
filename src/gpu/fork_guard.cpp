#include "gpu/fork_guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/fork_epoch.hpp"

namespace mervane::gpu {
namespace {

constexpr uint64_t kNoGpuUse = UINT64_MAX;

// The fork epoch of the first process of this lineage that used the GPU,
// inherited by its descendants; kNoGpuUse while none has.
std::atomic<uint64_t> g_first_use_epoch{kNoGpuUse};

constexpr const char* kForkedProcessMessage =
    "GPU used in a process forked after its parent had used the GPU: the parent's device and driver threads do "
    "not carry over into a forked child. Start worker processes with the 'spawn' start method "
    "(multiprocessing.get_context(\"spawn\")), or create them before the first GPU use.";

// The first exit handler of a child forked after GPU use: the interpreter has
// finished by then; the driver's handlers, which join and wait for threads
// the child does not have, are skipped.
void end_child(int status, void*) noexcept {
  std::fflush(nullptr);
  ::_exit(status);
}

// exit() runs the calling thread's thread-local destructors before any exit
// handler, so end_child, registered from here, is the newest handler and
// runs first. It is registered at exit, not at the fork: the C library's lock
// of exit handlers may be held for ever in a child (another thread of the
// parent held it at the fork), and exit() itself needs that lock anyway.
struct EndAtExit {
  ~EndAtExit() { ::on_exit(end_child, nullptr); }
};

// Runs after the fork epoch's handler (registered at load, before this one).
// Waits for no lock a thread of the parent may have held: registering the
// destructor takes only the allocator's and the dynamic loader's locks, which
// the C library resets in the child before its fork handlers run.
void on_fork_child() noexcept {
  if (!forked_after_gpu_use()) return;
  static thread_local EndAtExit end_at_exit;  // the child's one thread: the one that forked
  (void)end_at_exit;
}

}  // namespace

void note_gpu_use() noexcept {
  uint64_t none = kNoGpuUse;
  if (g_first_use_epoch.compare_exchange_strong(none, fork_epoch(), std::memory_order_relaxed))
    ::pthread_atfork(nullptr, nullptr, on_fork_child);  // once per lineage: children inherit it
}

bool forked_after_gpu_use() noexcept { return fork_epoch() > g_first_use_epoch.load(std::memory_order_relaxed); }

void check_not_forked() {
  if (forked_after_gpu_use()) throw ForkedProcessError(kForkedProcessMessage);
}

}  // namespace mervane::gpu
