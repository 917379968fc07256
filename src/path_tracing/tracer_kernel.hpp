#pragma once
// What the two tracers' compute set-ups share: layout entries (compute stage
// only, whole buffers, write-only 2-D storage textures), the cached pipeline
// of five bind groups, the output and AOV targets, and one run: bind groups,
// the 8 x 8 dispatch over the image, submission and read-back.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "path_tracing/aov.hpp"
#include "path_tracing/image.hpp"

namespace mervane::path_tracing {

gpu::LayoutEntry uniform_entry(uint32_t binding);
gpu::LayoutEntry storage_entry(uint32_t binding, bool read_only = true);
gpu::LayoutEntry storage_texture_entry(uint32_t binding, WGPUTextureFormat format);
// The seven AOV storage textures in kind order, from `first_binding` on.
std::vector<gpu::LayoutEntry> aov_entries(uint32_t first_binding);

using AovViews = std::array<gpu::TextureView, 7>;
// Default views of the targets' textures in kind order; a missing kind is an error.
gpu::Expected<AovViews> aov_views_of(const AovTargets& targets);
std::array<WGPUBindGroupEntry, 7> aov_bindings(const AovViews& views, uint32_t first_binding);

inline constexpr size_t kTracerGroups = 5;

struct TracerPipeline {
  std::array<gpu::BindGroupLayout, kTracerGroups> groups;
  gpu::ComputePipeline pipeline;
};

// From the cache: the module, the five group layouts, "<prefix>-pipeline-layout"
// and "<prefix>-compute" with entry point main.
gpu::Expected<TracerPipeline> tracer_pipeline(gpu::PipelineCache& cache, std::string_view prefix,
                                              const gpu::ShaderModuleKey& module,
                                              const std::array<gpu::BindGroupLayoutKey, kTracerGroups>& groups);

// The rgba16float output texture `out_label` (copy source, storage) and the
// seven AOV targets, full size only when `aov_flags` asks for AOVs (else
// 1 x 1, since nothing writes them).
struct TracerTargets {
  gpu::Texture out;
  gpu::TextureView out_view;
  AovTargets aovs;
  AovViews aov_views;
};
gpu::Expected<TracerTargets> create_tracer_targets(WGPUDevice device, std::string_view out_label, uint32_t width,
                                                   uint32_t height, uint32_t aov_flags);

using GroupEntries = std::array<std::span<const WGPUBindGroupEntry>, kTracerGroups>;

// Inside an error scope: bind groups "<prefix>-bg0".."<prefix>-bg4",
// encoder "<prefix>-encoder", compute pass "<prefix>-cpass" dispatching
// ceil(width / 8) x ceil(height / 8) workgroups, submission, the wait, and
// the read-back of the output texture.
Result<Rgba8, std::string> run_tracer(WGPUDevice device, WGPUQueue queue, std::string_view prefix,
                                      const TracerPipeline& pipeline, const GroupEntries& entries,
                                      const TracerTargets& targets, uint32_t width, uint32_t height);

}  // namespace mervane::path_tracing
