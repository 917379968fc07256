#include "vector/instanced_draw.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"

namespace mervane::vector {

gpu::Expected<UniformBuffers> create_uniform_buffers(WGPUDevice device, std::string_view prefix,
                                                     uint64_t uniform_size) {
  constexpr WGPUBufferUsage kUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  const std::string base(prefix);
  auto uniform = gpu::create_buffer(device, base + ".Uniform", uniform_size, kUsage);
  if (!uniform) return uniform.error();
  auto pick_uniform = gpu::create_buffer(device, base + ".PickUniform", sizeof(PickUniform), kUsage);
  if (!pick_uniform) return pick_uniform.error();
  return UniformBuffers{std::move(*uniform), std::move(*pick_uniform)};
}

gpu::Expected<gpu::BindGroup> create_pick_bind_group(WGPUDevice device, std::string_view prefix,
                                                     WGPUBindGroupLayout layout, const UniformBuffers& buffers) {
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, buffers.uniform.get()),
                                        gpu::buffer_binding(3, buffers.pick_uniform.get())};
  return gpu::create_bind_group(device, std::string(prefix) + ".PickBindGroup", layout, entries);
}

gpu::Expected<gpu::RenderPipeline> create_instanced_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                                             const gpu::VertexBufferLayout& instances,
                                                             InstancedPipeline spec) {
  auto layout = cache.pipeline_layout({spec.layout_label, {spec.group}});
  if (!layout) return layout.error();
  return cache.render_pipeline({.label = spec.label,
                                .layout = layout->get(),
                                .vertex_module = module,
                                .vertex_buffers = {instances},
                                .fragment_module = module,
                                .fragment_entry = spec.fragment_entry,
                                .targets = std::move(spec.targets),
                                .topology = WGPUPrimitiveTopology_TriangleStrip,
                                .depth = spec.depth});
}

void draw_instances(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUBindGroup group,
                    WGPUBuffer instances, uint32_t count) {
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, instances, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderDraw(pass, 4, count, 0, 0);
}

}  // namespace mervane::vector
