#pragma once
// Named GPU timing scopes on a command encoder. Each scope writes one
// timestamp when it begins and one when it ends and remembers both slots, so
// nested or unfinished scopes never borrow each other's timestamps; ticks
// become milliseconds with the queue's own timestamp period.
//
//   auto timing = GpuTimingManager::create(device, queue, {.enable_timestamps = true});
//   uint32_t s = (*timing)->begin_scope(encoder, "p5.ssao");
//   ... record passes ...
//   (*timing)->end_scope(encoder, s);
//   (*timing)->resolve_queries(encoder);
//   ... submit the encoder ...
//   auto results = (*timing)->read_gpu_timings();   // waits for the GPU
//
// Timestamps need the device's timestamp-query feature and its feature for
// timestamps written on command encoders; without them scopes only push and
// pop debug groups and read_gpu_timings returns an empty list.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane {

struct GpuTimingConfig {
  bool enable_timestamps = false;
  bool enable_pipeline_stats = false;
  bool enable_debug_markers = true;
  std::string label_prefix = "mervane";
  uint32_t max_queries_per_frame = 32;
};

struct TimingResult {
  std::optional<std::array<uint64_t, 4>> pipeline_stats;  // not collected by scopes
  std::string name;
  float gpu_time_ms = 0.0f;
  bool timestamp_valid = true;
};

class GpuTimingManager {
 public:
  // Creates the query sets and buffers for what the settings ask and the
  // device offers (Q = 2 x max_queries_per_frame queries each). A resource
  // the device refuses is a Device error.
  static Result<std::unique_ptr<GpuTimingManager>> create(WGPUDevice device, WGPUQueue queue,
                                                          GpuTimingConfig config);

  GpuTimingManager(const GpuTimingManager&) = delete;
  GpuTimingManager& operator=(const GpuTimingManager&) = delete;

  // Opens a scope; its index is its position among the scopes begun since the
  // last read-back. A scope gets a timestamp only while query slots remain.
  uint32_t begin_scope(WGPUCommandEncoder encoder, std::string_view name);
  // Closes an open scope; an index that is not open is ignored.
  void end_scope(WGPUCommandEncoder encoder, uint32_t index);
  // Records the resolution of the timestamps written so far; call on the
  // encoder that carries the scopes, before submitting it.
  void resolve_queries(WGPUCommandEncoder encoder);
  // Waits for the device, reads the resolved timestamps and returns one result
  // per scope that has both of its timestamps, in scope order; then starts a
  // new frame. Readback errors leave the frame as it was.
  Result<std::vector<TimingResult>> read_gpu_timings();

  bool timestamps_enabled() const { return static_cast<bool>(timestamp_queries_); }
  bool pipeline_stats_enabled() const { return static_cast<bool>(stats_queries_); }
  double timestamp_period_ns() const { return period_ns_; }
  uint32_t query_capacity() const { return 2 * config_.max_queries_per_frame; }
  const GpuTimingConfig& config() const { return config_; }

 private:
  GpuTimingManager(WGPUDevice device, GpuTimingConfig config);
  void clear_frame();

  struct Scope {
    std::string name;
    std::optional<uint32_t> begin_slot;
    std::optional<uint32_t> end_slot;
    bool open = true;
  };
  std::optional<uint32_t> write_timestamp(WGPUCommandEncoder encoder);

  GpuTimingConfig config_;
  std::vector<Scope> scopes_;
  gpu::Device device_;
  gpu::QuerySet timestamp_queries_;
  gpu::Buffer timestamp_resolve_;
  gpu::Buffer timestamp_readback_;
  gpu::QuerySet stats_queries_;
  gpu::Buffer stats_resolve_;
  gpu::Buffer stats_readback_;
  double period_ns_ = 1.0;
  uint32_t written_ = 0;
};

// Milliseconds between two ticks of `period_ns` nanoseconds each.
float ticks_to_ms(uint64_t start, uint64_t end, double period_ns);

}  // namespace mervane
