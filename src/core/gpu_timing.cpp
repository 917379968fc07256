/*
 * Measures the GPU time of named scopes recorded into command encoders, using timestamp queries
 * and, where the device allows, a pipeline-statistics query set. GpuTimingManager::create builds a
 * query set plus a resolve buffer and a mappable readback buffer for each enabled, supported kind.
 * begin_scope and end_scope hand out timestamp slots in order through the written_ counter.
 * resolve_queries then encodes the copy of slots 0..written_-1 into the readback buffers. After
 * that encoder has been submitted, read_gpu_timings maps the timestamps, turns each scope's
 * begin/end pair into milliseconds and resets the frame.
 */
#include "core/gpu_timing.hpp"

#include <cmath>
#include <cstring>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "wgpu.h"

namespace mervane {
namespace {

// Each timestamp resolves to one 64-bit tick count, so the buffers hold kTimestampBytes times the
// query capacity.
constexpr uint64_t kTimestampBytes = 8;
constexpr uint64_t kStatsBytes = 32;  // four 64-bit counts per query

// The statistics the query set is created with; pipelineStatisticCount below is 4 and must stay
// equal to this array's length.
constexpr WGPUPipelineStatisticName kStatistics[4] = {
    WGPUPipelineStatisticName_VertexShaderInvocations, WGPUPipelineStatisticName_ClipperInvocations,
    WGPUPipelineStatisticName_FragmentShaderInvocations, WGPUPipelineStatisticName_ComputeShaderInvocations};

// Takes an int so native feature values, which lie outside WGPUFeatureName, can be passed and cast
// back.
bool has(WGPUDevice device, int feature) {
  return gpu::device_has_feature(device, static_cast<WGPUFeatureName>(feature));
}

// A validation error caught by the scope and a null handle both become a gpu::Error naming the
// label; `extras` chains native descriptor extensions.
gpu::Expected<gpu::QuerySet> create_query_set(WGPUDevice device, std::string_view label, WGPUQueryType type,
                                              uint32_t count, WGPUChainedStruct* extras = nullptr) {
  WGPUQuerySetDescriptor desc{};
  desc.nextInChain = extras;
  desc.label = gpu::sv(label);
  desc.type = type;
  desc.count = count;
  gpu::ErrorScope scope(device);
  gpu::QuerySet set(wgpuDeviceCreateQuerySet(device, &desc));
  if (auto e = scope.finish()) return gpu::Error{"failed to create query set \"" + std::string(label) + "\": " + e->message};
  if (!set) return gpu::Error{"failed to create query set \"" + std::string(label) + "\""};
  return set;
}

}  // namespace

float ticks_to_ms(uint64_t start, uint64_t end, double period_ns) {
  const double start_ns = static_cast<double>(start) * period_ns;
  const double end_ns = static_cast<double>(end) * period_ns;
  return static_cast<float>((end_ns - start_ns) / 1'000'000.0);
}

// The manager takes a reference of its own, so the caller's device handle stays the caller's to
// release.
GpuTimingManager::GpuTimingManager(WGPUDevice device, GpuTimingConfig config) : config_(std::move(config)) {
  wgpuDeviceAddRef(device);
  device_ = gpu::Device(device);
}

Result<std::unique_ptr<GpuTimingManager>> GpuTimingManager::create(WGPUDevice device, WGPUQueue queue,
                                                                   GpuTimingConfig config) {
  std::unique_ptr<GpuTimingManager> m(new GpuTimingManager(device, std::move(config)));
  const uint32_t q = m->query_capacity();

  // Writing timestamps inside encoders needs the native feature as well as the standard one. A
  // capacity of zero creates no query set.
  const bool timestamps = m->config_.enable_timestamps && q > 0 && has(device, WGPUFeatureName_TimestampQuery) &&
                          has(device, WGPUNativeFeature_TimestampQueryInsideEncoders);
  if (timestamps) {
    auto set = create_query_set(device, "gpu_timing_timestamps", WGPUQueryType_Timestamp, q);
    if (!set) return RenderError::device(set.error().message);
    auto resolve = gpu::create_buffer(device, "gpu_timing_timestamp_buffer", kTimestampBytes * q,
                                      WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
    if (!resolve) return RenderError::device(resolve.error().message);
    auto readback = gpu::create_buffer(device, "gpu_timing_timestamp_readback", kTimestampBytes * q,
                                       WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!readback) return RenderError::device(readback.error().message);
    m->timestamp_queries_ = std::move(*set);
    m->timestamp_resolve_ = std::move(*resolve);
    m->timestamp_readback_ = std::move(*readback);
    // A null queue, or a period that is non-finite or not positive, falls back to 1 ns per tick.
    const float period = queue ? wgpuQueueGetTimestampPeriod(queue) : 1.0f;
    m->period_ns_ = std::isfinite(period) && period > 0.0f ? static_cast<double>(period) : 1.0;
  }

  const bool stats = m->config_.enable_pipeline_stats && q > 0 && has(device, WGPUNativeFeature_PipelineStatisticsQuery);
  if (stats) {
    // The native descriptor extras, chained into the query set descriptor, carry the statistics
    // list.
    WGPUQuerySetDescriptorExtras extras{};
    extras.chain.sType = static_cast<WGPUSType>(WGPUSType_QuerySetDescriptorExtras);
    extras.pipelineStatistics = kStatistics;
    extras.pipelineStatisticCount = 4;
    auto set = create_query_set(device, "gpu_timing_pipeline_stats",
                                static_cast<WGPUQueryType>(WGPUNativeQueryType_PipelineStatistics), q, &extras.chain);
    if (!set) return RenderError::device(set.error().message);
    auto resolve = gpu::create_buffer(device, "gpu_timing_pipeline_stats_buffer", kStatsBytes * q,
                                      WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc);
    if (!resolve) return RenderError::device(resolve.error().message);
    auto readback = gpu::create_buffer(device, "gpu_timing_pipeline_stats_readback", kStatsBytes * q,
                                       WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    if (!readback) return RenderError::device(readback.error().message);
    m->stats_queries_ = std::move(*set);
    m->stats_resolve_ = std::move(*resolve);
    m->stats_readback_ = std::move(*readback);
  }
  return m;
}

std::optional<uint32_t> GpuTimingManager::write_timestamp(WGPUCommandEncoder encoder) {
  // Gives nullopt when timestamps are off or every slot is used; otherwise slots go out in order
  // from 0.
  if (!timestamp_queries_ || written_ >= query_capacity()) return std::nullopt;
  const uint32_t slot = written_++;
  wgpuCommandEncoderWriteTimestamp(encoder, timestamp_queries_.get(), slot);
  return slot;
}

// The scope is always recorded, so the returned index stays valid even without timestamps. For
// example, with capacity 4 and 3 slots written, 3+2 > 4, so no begin slot is taken and the scope
// yields no result.
uint32_t GpuTimingManager::begin_scope(WGPUCommandEncoder encoder, std::string_view name) {
  const uint32_t index = static_cast<uint32_t>(scopes_.size());
  scopes_.push_back(Scope{std::string(name), std::nullopt, std::nullopt, true});
  if (config_.enable_debug_markers) {
    const std::string label = config_.label_prefix + "." + std::string(name);
    wgpuCommandEncoderPushDebugGroup(encoder, gpu::sv(label));
  }
  // The end needs a slot of its own: a begin without one could never pair.
  if (written_ + 2 <= query_capacity()) scopes_.back().begin_slot = write_timestamp(encoder);
  return index;
}

// Out-of-range or already-closed indices are ignored, so a second end does nothing. An end slot is
// written only after a begin slot; if other writes used up the spare slot, end_slot stays empty
// and the scope is skipped.
void GpuTimingManager::end_scope(WGPUCommandEncoder encoder, uint32_t index) {
  if (index >= scopes_.size() || !scopes_[index].open) return;
  Scope& scope = scopes_[index];
  if (scope.begin_slot) scope.end_slot = write_timestamp(encoder);
  if (config_.enable_debug_markers) wgpuCommandEncoderPopDebugGroup(encoder);
  scope.open = false;
}

// This must be encoded after every scope's writes, since only slots written so far are resolved;
// with none written it encodes nothing.
void GpuTimingManager::resolve_queries(WGPUCommandEncoder encoder) {
  const uint32_t n = written_;
  if (n == 0) return;
  if (timestamp_queries_) {
    wgpuCommandEncoderResolveQuerySet(encoder, timestamp_queries_.get(), 0, n, timestamp_resolve_.get(), 0);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, timestamp_resolve_.get(), 0, timestamp_readback_.get(), 0,
                                         kTimestampBytes * n);
  }
  if (stats_queries_) {
    wgpuCommandEncoderResolveQuerySet(encoder, stats_queries_.get(), 0, n, stats_resolve_.get(), 0);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, stats_resolve_.get(), 0, stats_readback_.get(), 0, kStatsBytes * n);
  }
}

// Resetting written_ lets the next frame reuse slots from 0.
void GpuTimingManager::clear_frame() {
  scopes_.clear();
  written_ = 0;
}

Result<std::vector<TimingResult>> GpuTimingManager::read_gpu_timings() {
  const uint32_t n = written_;
  // A single slot can't form a pair, so the scopes are dropped and an empty list is returned.
  if (!timestamp_queries_ || n < 2) {
    clear_frame();
    return std::vector<TimingResult>{};
  }
  const size_t bytes = static_cast<size_t>(kTimestampBytes * n);
  // Waiting for idle lets the submitted resolve copy finish before the readback buffer is mapped.
  gpu::wait_idle(device_.get());
  const gpu::MapOutcome outcome =
      gpu::map_buffer(device_.get(), timestamp_readback_.get(), WGPUMapMode_Read, 0, bytes);
  if (outcome.kind == gpu::MapOutcome::Kind::NoCallback)
    return RenderError::readback("Timestamp buffer mapping was cancelled");
  if (outcome.kind == gpu::MapOutcome::Kind::Failed)
    return RenderError::readback("Failed to map timestamp buffer: " + outcome.message);

  std::vector<uint64_t> ticks(n);
  const void* mapped = wgpuBufferGetConstMappedRange(timestamp_readback_.get(), 0, bytes);
  if (mapped) std::memcpy(ticks.data(), mapped, bytes);
  // Unmapping comes before the null check, so the buffer is never left mapped on failure.
  wgpuBufferUnmap(timestamp_readback_.get());
  if (!mapped) return RenderError::readback("Failed to map timestamp buffer: no mapped range");

  std::vector<TimingResult> results;
  for (const Scope& scope : scopes_) {
    // Skips scopes still open and scopes that got no begin or end slot.
    if (!scope.begin_slot || !scope.end_slot) continue;
    TimingResult r;
    r.name = scope.name;
    r.gpu_time_ms = ticks_to_ms(ticks[*scope.begin_slot], ticks[*scope.end_slot], period_ns_);
    r.timestamp_valid = true;
    results.push_back(std::move(r));
  }
  clear_frame();
  return results;
}

}  // namespace mervane
