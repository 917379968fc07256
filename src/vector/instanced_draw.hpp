#pragma once
// Creation and draw steps shared by the instanced line and point renderers.
// Objects are labelled "<prefix>.<Object>", e.g. "mervane.Vector.Line.Uniform".
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::vector {

// "<prefix>.Uniform" (uniform_size bytes) and "<prefix>.PickUniform"
// (a PickUniform), both uniform and copy-destination.
struct UniformBuffers {
  gpu::Buffer uniform, pick_uniform;
};
gpu::Expected<UniformBuffers> create_uniform_buffers(WGPUDevice device, std::string_view prefix,
                                                     uint64_t uniform_size);

// "<prefix>.PickBindGroup": the uniform at binding 0, the pick uniform at 3.
gpu::Expected<gpu::BindGroup> create_pick_bind_group(WGPUDevice device, std::string_view prefix,
                                                     WGPUBindGroupLayout layout, const UniformBuffers& buffers);

// One triangle-strip pipeline over a per-instance vertex buffer, its layout
// holding `group` alone; `module` serves both stages.
struct InstancedPipeline {
  const char* label;
  const char* layout_label;
  WGPUBindGroupLayout group;
  const char* fragment_entry;
  std::vector<gpu::ColorTarget> targets;
  std::optional<gpu::DepthState> depth;
};
gpu::Expected<gpu::RenderPipeline> create_instanced_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                                             const gpu::VertexBufferLayout& instances,
                                                             InstancedPipeline spec);

// Draws `count` four-vertex strips, one per instance.
void draw_instances(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUBindGroup group,
                    WGPUBuffer instances, uint32_t count);

// Labels of the three pipelines and their layouts.
struct InstancedPipelineLabels {
  const char* color;
  const char* color_layout;
  const char* oit;
  const char* oit_layout;
  const char* pick;
  const char* pick_layout;
};

// What an instanced renderer holds on the GPU: its uniforms and their bind
// groups, the colour, transparency and pick pipelines, and the instance
// buffer with what was last uploaded into it.
struct InstancedObjects {
  WGPUDevice device = nullptr;
  WGPUQueue queue = nullptr;
  gpu::Buffer uniform, pick_uniform;
  gpu::BindGroup bind_group, pick_bind_group;
  gpu::RenderPipeline color_pipeline, oit_pipeline, pick_pipeline;
  gpu::Buffer instances;
  uint64_t capacity = 0;  // instances the buffer holds
  uint32_t count = 0;     // instances uploaded

  // "<prefix>.BindGroup" (the uniform at binding 0, then `more_entries`) in
  // `group`, and the pick bind group in `pick_group`; keeps the buffers.
  gpu::Status bind(std::string_view prefix, UniformBuffers& buffers, WGPUBindGroupLayout group,
                   std::span<const WGPUBindGroupEntry> more_entries, WGPUBindGroupLayout pick_group);
  // The colour and transparency pipelines over `group`, the pick pipeline over `pick_group`.
  gpu::Status create_pipelines(gpu::PipelineCache& cache, WGPUShaderModule module,
                               const gpu::VertexBufferLayout& instance_layout, WGPUBindGroupLayout group,
                               WGPUBindGroupLayout pick_group, const InstancedPipelineLabels& labels);
  // Room for n instances of `stride` bytes: when the buffer holds fewer, a
  // new "<prefix>.InstanceBuffer" of max(2n, 1024) instances replaces it.
  gpu::Status reserve(std::string_view prefix, uint64_t n, uint64_t stride);

  bool drawable() const { return count != 0 && instances; }
  void draw_oit(WGPURenderPassEncoder pass) const;
  // Writes first_id into the pick uniform, then draws.
  void draw_pick(WGPURenderPassEncoder pass, uint32_t first_id) const;
};

}  // namespace mervane::vector
