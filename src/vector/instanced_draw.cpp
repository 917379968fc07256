/*
 * Builds and drives the GPU objects of a renderer that draws one quad per record with a plain
 * indexed draw. create_uniform_buffers makes the two uniforms, InstancedObjects::bind turns them
 * into the main and pick bind groups and takes them over, create_pipelines builds four pipelines,
 * and reserve sizes the instance and index buffers before records are written. Each draw binds one
 * pipeline, one bind group at group 0, the instance buffer at slot 0 and one of the index buffers.
 * Each creating step makes all its objects before storing any, so a failure leaves the object as
 * it was.
 */
#include "vector/instanced_draw.hpp"

#include <algorithm>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "vector/gpu_common.hpp"
#include "vector/weighted_oit.hpp"

namespace mervane::vector {

gpu::Expected<UniformBuffers> create_uniform_buffers(WGPUDevice device, std::string_view prefix,
                                                     uint64_t uniform_size) {
  // CopyDst lets the queue writes made at draw time fill both buffers.
  constexpr WGPUBufferUsage kUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  const std::string base(prefix);
  auto uniform = gpu::create_buffer(device, base + ".Uniform", uniform_size, kUsage);
  // The first failure is returned as it is, and the pick uniform is then never made.
  if (!uniform) return uniform.error();
  auto pick_uniform = gpu::create_buffer(device, base + ".PickUniform", sizeof(PickUniform), kUsage);
  if (!pick_uniform) return pick_uniform.error();
  return UniformBuffers{std::move(*uniform), std::move(*pick_uniform)};
}

gpu::Expected<gpu::BindGroup> create_pick_bind_group(WGPUDevice device, std::string_view prefix,
                                                     WGPUBindGroupLayout layout, const UniformBuffers& buffers) {
  // Bindings 0 and 3 must match the layout passed in; the main uniform is shared with the main
  // bind group, not duplicated.
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, buffers.uniform.get()),
                                        gpu::buffer_binding(3, buffers.pick_uniform.get())};
  return gpu::create_bind_group(device, std::string(prefix) + ".PickBindGroup", layout, entries);
}

gpu::Expected<gpu::RenderPipeline> create_instanced_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                                             const gpu::VertexBufferLayout& instances,
                                                             InstancedPipeline spec) {
  // The layout holds spec.group alone, so these pipelines see only bind group 0.
  auto layout = cache.pipeline_layout({spec.layout_label, {spec.group}});
  if (!layout) return layout.error();
  return cache.render_pipeline({.label = spec.label,
                                .layout = layout->get(),
                                .vertex_module = module,
                                .vertex_entry = spec.vertex_entry,
                                .vertex_buffers = {instances},
                                .fragment_module = module,
                                .fragment_entry = spec.fragment_entry,
                                .targets = std::move(spec.targets),
                                .topology = WGPUPrimitiveTopology_TriangleList,
                                .depth = spec.depth});
}

gpu::Status InstancedObjects::bind(std::string_view prefix, UniformBuffers& buffers, WGPUBindGroupLayout group,
                                   std::span<const WGPUBindGroupEntry> more_entries,
                                   WGPUBindGroupLayout pick_group) {
  // Binding 0 is always the uniform and more_entries follow in the given order, so none of them
  // may use binding 0.
  std::vector<WGPUBindGroupEntry> entries{gpu::buffer_binding(0, buffers.uniform.get())};
  entries.insert(entries.end(), more_entries.begin(), more_entries.end());
  auto main = gpu::create_bind_group(device, std::string(prefix) + ".BindGroup", group, entries);
  if (!main) return main.error();
  auto pick = create_pick_bind_group(device, prefix, pick_group, buffers);
  if (!pick) return pick.error();
  // The buffers leave the caller's struct only once both bind groups exist; on failure the caller
  // still holds them and this object is unchanged.
  uniform = std::move(buffers.uniform);
  pick_uniform = std::move(buffers.pick_uniform);
  bind_group = std::move(*main);
  pick_bind_group = std::move(*pick);
  return {};
}

gpu::Status InstancedObjects::create_pipelines(gpu::PipelineCache& cache, WGPUShaderModule module,
                                               const gpu::VertexBufferLayout& instance_layout,
                                               WGPUBindGroupLayout group, WGPUBindGroupLayout pick_group,
                                               const InstancedPipelineLabels& labels) {
  const auto pipeline = [&](InstancedPipeline spec) {
    return create_instanced_pipeline(cache, module, instance_layout, std::move(spec));
  };
  auto color = pipeline(
      {labels.color, labels.color_layout, group, "vs_main", "fs_main", {srgb_over_target()}, std::nullopt});
  if (!color) return color.error();
  auto oit =
      pipeline({labels.oit, labels.oit_layout, group, "vs_main", "fs_oit", oit_color_targets(), oit_depth_state()});
  if (!oit) return oit.error();
  auto pick = pipeline({labels.pick, labels.pick_layout, pick_group, "vs_main", "fs_pick",
                        {{.format = WGPUTextureFormat_R32Uint}}, std::nullopt});
  if (!pick) return pick.error();
  // The combined pipeline takes the transparency targets with the R32Uint pick target appended
  // after them.
  std::vector<gpu::ColorTarget> oit_pick_targets = oit_color_targets();
  oit_pick_targets.push_back({.format = WGPUTextureFormat_R32Uint});
  auto oit_pick = pipeline({labels.oit_pick, labels.oit_pick_layout, pick_group, "vs_main", "fs_oit_pick",
                            std::move(oit_pick_targets), oit_depth_state()});
  if (!oit_pick) return oit_pick.error();
  // Stored only after all four succeed, so a failure keeps whatever pipelines were there before.
  oit_pick_pipeline = std::move(*oit_pick);
  color_pipeline = std::move(*color);
  oit_pipeline = std::move(*oit);
  pick_pipeline = std::move(*pick);
  return {};
}

gpu::Status InstancedObjects::reserve(std::string_view prefix, uint64_t n, uint64_t stride) {
  // Never shrinks; a request within capacity keeps the buffers and their contents.
  if (capacity >= n) return {};
  // One upload per renderer and call: no headroom beyond the 1024 minimum,
  // the four corner copies already take four times the records' room.
  const uint64_t grown = std::max<uint64_t>(n, 1024);
  // Example: n = 10 with 48-byte records gives grown = 1024 and a 1024 * 4 * 48 = 196608-byte
  // buffer; n = 5000 gives 960000 bytes. Old contents are not carried over.
  auto buffer = gpu::create_buffer(device, std::string(prefix) + ".InstanceBuffer", grown * 4 * stride,
                                   WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error();
  // Of vertices 4i .. 4i + 3: a quad is triangles 0 1 2 and 2 1 3, a lone triangle 0 1 2.
  const auto index_buffer = [&](const char* name, std::initializer_list<uint32_t> shape) {
    std::vector<uint32_t> all;
    all.reserve(grown * shape.size());
    // Record i indexes its own four copies: i = 2 gives 8 9 10 10 9 11. With n at most
    // kMaxInstances, 4 * i stays below 2^32, so the cast does not wrap.
    for (uint64_t i = 0; i < grown; ++i)
      for (uint32_t corner : shape) all.push_back(static_cast<uint32_t>(4 * i) + corner);
    return gpu::create_buffer_with_data(device, std::string(prefix) + name, all.data(), all.size() * sizeof(uint32_t),
                                        WGPUBufferUsage_Index);
  };
  auto quads = index_buffer(".IndexBuffer", {0, 1, 2, 2, 1, 3});
  if (!quads) return quads.error();
  // Only renderers that set lone_triangles get this buffer, sized to the same grown capacity.
  if (lone_triangles) {
    auto lone = index_buffer(".TriangleIndexBuffer", {0, 1, 2});
    if (!lone) return lone.error();
    triangle_indices = std::move(*lone);
  }
  // Stored last, so a failed index buffer leaves the old buffers and capacity in place.
  instances = std::move(*buffer);
  indices = std::move(*quads);
  capacity = grown;
  return {};
}

void InstancedObjects::draw(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUBindGroup group,
                            bool lone_triangles) const {
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, instances.get(), 0, WGPU_WHOLE_SIZE);
  const gpu::Buffer& shapes = lone_triangles ? triangle_indices : indices;
  wgpuRenderPassEncoderSetIndexBuffer(pass, shapes.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
  // Example: count = 100 draws 600 indices, or 300 with lone triangles; the kMaxInstances bound
  // keeps 6 * count within u32.
  wgpuRenderPassEncoderDrawIndexed(pass, (lone_triangles ? 3 : 6) * count, 1, 0, 0, 0);
}

void InstancedObjects::draw_oit(WGPURenderPassEncoder pass) const {
  draw(pass, oit_pipeline.get(), bind_group.get(), lone_triangles);
}

void InstancedObjects::draw_pick(WGPURenderPassEncoder pass, uint32_t first_id, bool with_oit) const {
  const PickUniform pick{first_id, {0, 0, 0}};
  gpu::write_buffer(queue, pick_uniform.get(), 0, &pick, sizeof(pick));
  // The pick bind group supplies both the shared uniform and the pick uniform written just above.
  draw(pass, (with_oit ? oit_pick_pipeline : pick_pipeline).get(), pick_bind_group.get(), lone_triangles);
}

}  // namespace mervane::vector
