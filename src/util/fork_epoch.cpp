#include "util/fork_epoch.hpp"

#include <pthread.h>

#include <atomic>

namespace mervane {
namespace {

std::atomic<uint64_t> g_epoch{0};

// Lock-free: the child runs it while any lock of the parent may be held.
void enter_child() noexcept { g_epoch.fetch_add(1, std::memory_order_relaxed); }

// At load, before any object can read the epoch.
const int g_registered = ::pthread_atfork(nullptr, nullptr, enter_child);

}  // namespace

uint64_t fork_epoch() noexcept {
  (void)g_registered;
  return g_epoch.load(std::memory_order_relaxed);
}

}  // namespace mervane
