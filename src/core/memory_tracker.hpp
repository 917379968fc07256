#pragma once
// Process-wide GPU memory counters. Host-visible buffers reserve their size
// against `limit_bytes` before they are created and give it back when
// released; device-local buffers are only counted.
//
//   auto& t = global_memory_tracker();
//   if (!t.try_reserve_buffer(size)) return RenderError::upload("over budget");
//   ...create the buffer...
//   t.release_buffer(size);            // when it is released
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane {

// A report of the counters; fields are read one by one, so it is not a
// consistent snapshot while other threads update them.
struct MemoryMetrics {
  uint32_t buffer_count = 0;
  uint32_t texture_count = 0;
  uint64_t buffer_bytes = 0;
  uint64_t texture_bytes = 0;
  uint64_t host_visible_bytes = 0;
  uint64_t total_bytes = 0;  // buffer_bytes + texture_bytes
  uint64_t limit_bytes = 0;
  bool within_budget = true;  // host_visible_bytes <= limit_bytes
  double utilization_ratio = 0.0;
  uint32_t resident_tiles = 0;
  uint64_t resident_tile_bytes = 0;
  uint64_t staging_bytes_in_flight = 0;
  uint32_t staging_ring_count = 0;
  uint64_t staging_buffer_size = 0;
  uint64_t staging_buffer_stalls = 0;
};

class GlobalMemoryTracker {
 public:
  static constexpr uint64_t kDefaultLimitBytes = 512ull * 1024 * 1024;

  explicit GlobalMemoryTracker(uint64_t limit_bytes = kDefaultLimitBytes) : limit_bytes_(limit_bytes) {}
  GlobalMemoryTracker(const GlobalMemoryTracker&) = delete;
  GlobalMemoryTracker& operator=(const GlobalMemoryTracker&) = delete;

  // Reserves `size` bytes of the budget for a tracked buffer and counts it.
  // Refused (false, nothing changed) when host_visible_bytes + size (saturating)
  // would exceed the limit. The check and the reservation are one
  // compare-and-exchange, so concurrent callers never overshoot the limit.
  bool try_reserve_buffer(uint64_t size) { return reserve_buffer(size).ok(); }
  // The same; a refusal is "Memory budget exceeded: current <host_visible_bytes>
  // bytes + requested <size> bytes would exceed limit of <limit_bytes> bytes".
  Result<void, std::string> reserve_buffer(uint64_t size);
  // Gives back a tracked buffer; each counter stops at zero.
  void release_buffer(uint64_t size);

  // A device-local buffer: buffer_count and buffer_bytes only, no budget.
  void count_device_buffer(uint64_t size);
  void release_device_buffer(uint64_t size);

  MemoryMetrics metrics() const;
  uint64_t limit_bytes() const { return limit_bytes_; }

 private:
  std::atomic<uint32_t> buffer_count_{0};
  std::atomic<uint32_t> texture_count_{0};
  std::atomic<uint64_t> buffer_bytes_{0};
  std::atomic<uint64_t> texture_bytes_{0};
  std::atomic<uint64_t> host_visible_bytes_{0};
  std::atomic<uint32_t> resident_tiles_{0};
  std::atomic<uint64_t> resident_tile_bytes_{0};
  std::atomic<uint64_t> staging_bytes_in_flight_{0};
  std::atomic<uint32_t> staging_ring_count_{0};
  std::atomic<uint64_t> staging_buffer_size_{0};
  std::atomic<uint64_t> staging_buffer_stalls_{0};
  const uint64_t limit_bytes_;
};

// The process-wide tracker, created on first use and never freed.
GlobalMemoryTracker& global_memory_tracker();

// Device-local buffers counted in the process-wide tracker for as long as
// this object lives: each add() counts one, the destructor releases them all.
class DeviceBufferTally {
 public:
  DeviceBufferTally() = default;
  DeviceBufferTally(const DeviceBufferTally&) = delete;
  DeviceBufferTally& operator=(const DeviceBufferTally&) = delete;
  ~DeviceBufferTally();

  void add(uint64_t size);

 private:
  std::vector<uint64_t> sizes_;
};

}  // namespace mervane
