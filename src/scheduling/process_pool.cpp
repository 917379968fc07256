/*
 * Hands out one lazily created pool per process and creates a new one whenever getpid() changes,
 * as in a forked child. Callers get null when there is a single core or when creating the pool
 * throws.
 */
#include "scheduling/process_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace mervane::scheduling {

ThreadPool* process_pool() {
  static std::atomic<pid_t> owner{0};
  static std::atomic<ThreadPool*> pool{nullptr};
  const pid_t self = getpid();
  // Once this process has its pool, callers take this path without locking.
  if (owner.load(std::memory_order_acquire) == self) return pool.load(std::memory_order_acquire);
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  if (owner.load(std::memory_order_relaxed) != self) {
    // Cores are clamped to 1..16 and the pool gets one worker fewer, so 8 cores give 7 workers and
    // 1 core gives no pool.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    ThreadPool* fresh = nullptr;
    if (cores > 1) {
      try {
        fresh = new ThreadPool(cores - 1);
      } catch (const std::exception&) {
        // no threads to be had: callers work alone
      }
    }
    pool.store(fresh, std::memory_order_release);
    owner.store(self, std::memory_order_release);
  }
  return pool.load(std::memory_order_acquire);
}

}  // namespace mervane::scheduling
