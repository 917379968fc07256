#include "util/process_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "util/fork_epoch.hpp"

namespace mervane {
namespace {

// A pool and the fork epoch of the process that started it. Records are never
// freed: a forked child finds its parent's, whose threads it does not have.
struct PoolRecord {
  uint64_t epoch = 0;
  ThreadPool* pool = nullptr;  // null: callers work alone
};

PoolRecord* start_pool(uint64_t epoch) {
  try {
    auto* record = new PoolRecord{epoch};
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    if (cores > 1) {
      try {
        record->pool = new ThreadPool(cores - 1);
      } catch (const std::exception&) {
        // no threads to be had: callers work alone
      }
    }
    return record;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

ThreadPool* process_pool() {
  // Keyed by the fork epoch, not the process id, which a descendant may be
  // given again; and without a lock, which a parent's thread could have held
  // at the fork.
  static std::atomic<PoolRecord*> current{nullptr};
  const uint64_t epoch = fork_epoch();
  PoolRecord* seen = current.load(std::memory_order_acquire);
  if (seen && seen->epoch == epoch) return seen->pool;
  PoolRecord* mine = start_pool(epoch);
  if (!mine) return nullptr;
  while (!current.compare_exchange_weak(seen, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
    if (seen && seen->epoch == epoch) {  // another thread of this process was first
      delete mine->pool;
      delete mine;
      return seen->pool;
    }
  }
  return mine->pool;
}

}  // namespace mervane
