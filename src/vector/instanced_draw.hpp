#pragma once
// Creation and draw steps shared by the instanced line and point renderers.
// Objects are labelled "<prefix>.<Object>", e.g. "mervane.Vector.Line.Uniform".
#include <cstdint>
#include <optional>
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

}  // namespace mervane::vector
