#pragma once
// The GPU objects a Scene mesh feature (ground plane, water surface) holds,
// labelled "<name>_<object>": a uniform buffer bound at group 0, binding 0
// for both stages, the shader module and pipeline layout, and the mesh's
// vertex and index buffers. The render pipeline stays with the feature,
// which rebuilds it for a new sample count.
//
//   FeatureMesh mesh;
//   auto uniform_layout = mesh.create_uniforms(cache, "ground_plane", sizeof(GroundPlaneUniforms));
//   mesh.create_program(cache, "ground_plane", "scene/ground_plane.main.wgsl", {uniform_layout->get()});
//   mesh.upload(device, "ground_plane", vertices, indices, sizeof indices);
//   auto pipeline = mesh.build_pipeline(cache, {.label = "ground_plane_render_pipeline"}, variant);
//   mesh.write_uniforms(queue, uniforms);
//   mesh.draw(pass, pipeline.get(), WGPUIndexFormat_Uint16, 6);
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/queue_write.hpp"
#include "scene/feature_pipeline.hpp"

namespace mervane::scene {

struct FeatureMesh {
  gpu::Buffer uniform_buffer, vertex_buffer, index_buffer;
  gpu::BindGroup bind_group;
  gpu::PipelineLayout pipeline_layout;
  gpu::ShaderModule module;

  // "<name>_uniform_buffer" of `size` bytes, "<name>_bind_group_layout" and
  // "<name>_bind_group"; returns the layout.
  gpu::Expected<gpu::BindGroupLayout> create_uniforms(gpu::PipelineCache& cache, std::string_view name,
                                                      uint64_t size);
  // "<name>_shader" from feature_shader_source(wgsl) and
  // "<name>_pipeline_layout" over `groups`.
  gpu::Status create_program(gpu::PipelineCache& cache, std::string_view name, std::string_view wgsl,
                             std::vector<WGPUBindGroupLayout> groups);
  // "<name>_vertex_buffer" and "<name>_index_buffer" holding the mesh.
  gpu::Status upload(WGPUDevice device, std::string_view name, std::span<const FeatureVertex> vertices,
                     const void* indices, size_t index_bytes);

  // main_pass_feature_pipeline over this module and pipeline layout (those
  // of `p` are ignored).
  gpu::Expected<gpu::RenderPipeline> build_pipeline(gpu::PipelineCache& cache, FeaturePipeline p,
                                                    const MainPassVariant& variant) const;
  template <class Uniforms>
  void write_uniforms(WGPUQueue queue, const Uniforms& u) const {
    gpu::write_buffer(queue, uniform_buffer.get(), 0, &u, sizeof u);
  }

  // Binds group 0, then `more_groups` from group 1 on, and the buffers, and
  // draws `index_count` indices.
  void draw(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, WGPUIndexFormat index_format,
            uint32_t index_count, std::span<const WGPUBindGroup> more_groups = {}) const;
};

}  // namespace mervane::scene
