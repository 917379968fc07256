#pragma once
// Pieces the two tracers' compute set-ups share: layout entries (compute
// stage only, whole buffers, write-only 2-D storage textures), the AOV views
// and bindings, bind groups and the 8 x 8 dispatch over the image.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "path_tracing/aov.hpp"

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

// Errors surface through the caller's error scope.
gpu::BindGroup make_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                               std::span<const WGPUBindGroupEntry> entries);

// One compute pass: the pipeline, groups 0.. at their indices, and
// ceil(width / 8) x ceil(height / 8) workgroups.
void record_dispatch(WGPUCommandEncoder encoder, std::string_view pass_label, WGPUComputePipeline pipeline,
                     std::span<const gpu::BindGroup> groups, uint32_t width, uint32_t height);

}  // namespace mervane::path_tracing
