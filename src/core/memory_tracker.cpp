/*
 * Implements the lock-free counters of the process-wide memory tracker. Every update is a relaxed
 * increment or a compare-and-exchange loop, and decreases stop at zero instead of wrapping.
 * Host-visible reservations are checked against the limit before they change anything, while
 * device-local buffers only move the count and byte counters. DeviceBufferTally ties a set of such
 * counts to one object's lifetime.
 */
#include "core/memory_tracker.hpp"

#include <limits>

namespace mervane {
namespace {

template <class T>
void saturating_decrease(std::atomic<T>& counter, T amount) {
  // On each failed exchange, compare_exchange_weak reloads current, so the clamp is recomputed
  // from the latest value; spurious failures just loop again. Example: counter 3, amount 5 gives
  // 0, not a wrapped value.
  T current = counter.load(std::memory_order_relaxed);
  T next;
  do {
    next = current > amount ? current - amount : T(0);
  } while (!counter.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

}  // namespace

Result<void, std::string> GlobalMemoryTracker::reserve_buffer(uint64_t size) {
  uint64_t current = host_visible_bytes_.load(std::memory_order_relaxed);
  uint64_t next;
  do {
    // Saturating add: a sum past the uint64_t maximum becomes the maximum, which is over the limit
    // unless the limit is itself the maximum.
    next = current > std::numeric_limits<uint64_t>::max() - size ? std::numeric_limits<uint64_t>::max()
                                                                : current + size;
    // The refusal is decided on the value the loop last saw, and the message reports that value.
    if (next > limit_bytes_)
      return "Memory budget exceeded: current " + std::to_string(current) + " bytes + requested " +
             std::to_string(size) + " bytes would exceed limit of " + std::to_string(limit_bytes_) + " bytes";
  } while (!host_visible_bytes_.compare_exchange_weak(current, next, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed));
  // These two counters move after the reservation, outside the exchange, so a concurrent metrics()
  // may briefly see the bytes reserved but the buffer not yet counted.
  buffer_count_.fetch_add(1, std::memory_order_relaxed);
  buffer_bytes_.fetch_add(size, std::memory_order_relaxed);
  return {};
}

void GlobalMemoryTracker::release_buffer(uint64_t size) {
  // Each counter is lowered on its own, so releasing more than was reserved drops each of them to
  // zero independently.
  saturating_decrease<uint32_t>(buffer_count_, 1);
  saturating_decrease<uint64_t>(buffer_bytes_, size);
  saturating_decrease<uint64_t>(host_visible_bytes_, size);
}

void GlobalMemoryTracker::count_device_buffer(uint64_t size) {
  buffer_count_.fetch_add(1, std::memory_order_relaxed);
  buffer_bytes_.fetch_add(size, std::memory_order_relaxed);
}

void GlobalMemoryTracker::release_device_buffer(uint64_t size) {
  saturating_decrease<uint32_t>(buffer_count_, 1);
  saturating_decrease<uint64_t>(buffer_bytes_, size);
}

MemoryMetrics GlobalMemoryTracker::metrics() const {
  MemoryMetrics m;
  m.buffer_count = buffer_count_.load(std::memory_order_relaxed);
  m.texture_count = texture_count_.load(std::memory_order_relaxed);
  m.buffer_bytes = buffer_bytes_.load(std::memory_order_relaxed);
  m.texture_bytes = texture_bytes_.load(std::memory_order_relaxed);
  m.host_visible_bytes = host_visible_bytes_.load(std::memory_order_relaxed);
  m.total_bytes = m.buffer_bytes + m.texture_bytes;
  m.limit_bytes = limit_bytes_;
  // The derived values are computed from the copies loaded above, not reread from the atomics.
  m.within_budget = m.host_visible_bytes <= m.limit_bytes;
  m.utilization_ratio = static_cast<double>(m.host_visible_bytes) / static_cast<double>(m.limit_bytes);
  m.resident_tiles = resident_tiles_.load(std::memory_order_relaxed);
  m.resident_tile_bytes = resident_tile_bytes_.load(std::memory_order_relaxed);
  m.staging_bytes_in_flight = staging_bytes_in_flight_.load(std::memory_order_relaxed);
  m.staging_ring_count = staging_ring_count_.load(std::memory_order_relaxed);
  m.staging_buffer_size = staging_buffer_size_.load(std::memory_order_relaxed);
  m.staging_buffer_stalls = staging_buffer_stalls_.load(std::memory_order_relaxed);
  return m;
}

GlobalMemoryTracker& global_memory_tracker() {
  static GlobalMemoryTracker* tracker = new GlobalMemoryTracker();  // never freed
  return *tracker;
}

DeviceBufferTally::~DeviceBufferTally() {
  // Each recorded size is released once, in the order it was added.
  for (uint64_t size : sizes_) global_memory_tracker().release_device_buffer(size);
}

void DeviceBufferTally::add(uint64_t size) {
  // Capacity is secured before the tracker is touched, so if the allocation throws nothing has
  // been counted, and the push_back afterwards cannot throw.
  sizes_.reserve(sizes_.size() + 1);
  global_memory_tracker().count_device_buffer(size);
  sizes_.push_back(size);
}

}  // namespace mervane
