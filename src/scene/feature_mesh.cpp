/*
 * Sets up and draws one mesh's GPU objects. create_uniforms makes a uniform buffer, a one-binding
 * layout and the bind group that draw puts at group 0, and returns the layout. create_program
 * compiles the shader and builds the pipeline layout from the caller's group layouts, and upload
 * makes the vertex and index buffers. build_pipeline stamps the stored layout and module into a
 * FeaturePipeline, and draw binds the mesh's group, any extra groups and the buffers. Every object
 * is named from the caller's base name plus a fixed suffix. The pipeline layout's group 0 has to
 * be compatible with the uniforms layout, since draw always binds the uniforms there.
 */
#include "scene/feature_mesh.hpp"

#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"

namespace mervane::scene {

gpu::Expected<gpu::BindGroupLayout> FeatureMesh::create_uniforms(gpu::PipelineCache& cache, std::string_view name,
                                                                 uint64_t size) {
  const std::string base(name);
  WGPUDevice d = cache.device().get();
  auto ubo = gpu::create_buffer(d, base + "_uniform_buffer", size, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  // uniform_buffer is replaced before the layout is made, so a later failure leaves the new buffer
  // paired with the old bind group.
  uniform_buffer = std::move(ubo).value();
  // The single uniform binding is visible to both vertex and fragment stages; the buffer's size is
  // whatever the caller asked for.
  auto layout = cache.bind_group_layout({base + "_bind_group_layout",
                                         {{.binding = 0,
                                           .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                           .buffer = WGPUBufferBindingType_Uniform}}});
  if (!layout) return layout.error();
  const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, uniform_buffer.get())};
  auto group = gpu::create_bind_group(d, base + "_bind_group", layout->get(), e);
  if (!group) return group.error();
  bind_group = std::move(group).value();
  return layout;
}

gpu::Status FeatureMesh::create_program(gpu::PipelineCache& cache, std::string_view name, std::string_view wgsl,
                                        std::vector<WGPUBindGroupLayout> groups) {
  const std::string base(name);
  // The WGSL goes through feature_shader_source before it is compiled.
  auto made = cache.shader_module({base + "_shader", feature_shader_source(wgsl)});
  if (!made) return made.error();
  module = std::move(made).value();
  // The order of groups becomes the group indices of the pipeline layout.
  auto pl = cache.pipeline_layout({base + "_pipeline_layout", std::move(groups)});
  if (!pl) return pl.error();
  pipeline_layout = std::move(pl).value();
  return {};
}

// Both buffers are created before either member is replaced, so a failure keeps the old pair. The
// index format is not stored, so draw must be given the format and count that match these bytes.
gpu::Status FeatureMesh::upload(WGPUDevice device, std::string_view name, std::span<const FeatureVertex> vertices,
                                const void* indices, size_t index_bytes) {
  const std::string base(name);
  auto vb = gpu::create_buffer_with_data(device, base + "_vertex_buffer", vertices.data(), vertices.size_bytes(),
                                         WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!vb) return vb.error();
  auto ib = gpu::create_buffer_with_data(device, base + "_index_buffer", indices, index_bytes,
                                         WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
  if (!ib) return ib.error();
  vertex_buffer = std::move(vb).value();
  index_buffer = std::move(ib).value();
  return {};
}

// p is taken by value, so the caller's FeaturePipeline is left unchanged while its layout and
// module are overwritten here.
gpu::Expected<gpu::RenderPipeline> FeatureMesh::build_pipeline(gpu::PipelineCache& cache, FeaturePipeline p,
                                                               const MainPassVariant& variant) const {
  p.layout = pipeline_layout.get();
  p.module = module.get();
  return main_pass_feature_pipeline(cache, p, variant);
}

void FeatureMesh::draw(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUIndexFormat index_format,
                       uint32_t index_count, std::span<const WGPUBindGroup> more_groups) const {
  // Group 0 is the mesh's uniforms, and more_groups fill groups 1, 2 and so on in order. Both
  // buffers are bound whole, and one instance is drawn from index 0 with base vertex 0.
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
  for (size_t i = 0; i < more_groups.size(); ++i)
    wgpuRenderPassEncoderSetBindGroup(pass, static_cast<uint32_t>(i + 1), more_groups[i], 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass, index_buffer.get(), index_format, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderDrawIndexed(pass, index_count, 1, 0, 0, 0);
}

}  // namespace mervane::scene
