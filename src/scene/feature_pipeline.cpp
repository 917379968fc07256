/*
 * Builds the pieces every mesh feature's pipeline shares: a vertex layout that matches
 * FeatureVertex's byte offsets, shader source with the vertex chunk placed first, the "over"
 * blend, and a render pipeline key looked up through the PipelineCache for one MainPassVariant.
 * The key gets a depth state only when the variant carries a depth format.
 */
#include "scene/feature_pipeline.hpp"

#include "shaders/registry.hpp"

namespace mervane::scene {

gpu::VertexBufferLayout feature_vertex_layout() {
  // Offsets 0, 12 and 20 are where position (3 floats), uv (2 floats) and normal start in the
  // 32-byte vertex, and they feed shader locations 0, 1 and 2 in that order.
  return {.stride = sizeof(FeatureVertex),
          .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                         {WGPUVertexFormat_Float32x2, 12, 1},
                         {WGPUVertexFormat_Float32x3, 20, 2}}};
}

std::string feature_shader_source(std::string_view name) {
  return std::string(shaders::source("scene/feature_vertex.chunk.wgsl")) + "\n" + std::string(shaders::source(name));
}

gpu::Blend blend_over() {
  return {.color = {.src = WGPUBlendFactor_SrcAlpha, .dst = WGPUBlendFactor_OneMinusSrcAlpha},
          .alpha = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_OneMinusSrcAlpha}};
}

gpu::Expected<gpu::RenderPipeline> main_pass_feature_pipeline(gpu::PipelineCache& cache, const FeaturePipeline& p,
                                                              const MainPassVariant& variant) {
  gpu::RenderPipelineKey key{
      .label = p.label,
      .layout = p.layout,
      .vertex_module = p.module,
      .vertex_buffers = {feature_vertex_layout()},
      .fragment_module = p.module,
      .targets = {{.format = kColorFormat, .blend = blend_over()},
                  {.format = kNormalFormat, .write_mask = WGPUColorWriteMask_None}},
      .cull_mode = p.cull,
      .sample_count = variant.sample_count,
  };
  // A variant without a depth format gives a pipeline with no depth state at all, so p.depth_write
  // has no effect there.
  if (variant.depth_format)
    key.depth = gpu::DepthState{.format = *variant.depth_format, .depth_write = p.depth_write,
                                .compare = WGPUCompareFunction_LessEqual};
  return cache.render_pipeline(key);
}

void translation_y(float y, float out[16]) {
  // i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal, which gives the identity matrix; index
  // 13 is column 3, row 1 in column-major order, so it holds the y translation.
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  out[13] = y;
}

}  // namespace mervane::scene
