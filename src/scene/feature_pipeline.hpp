#pragma once
// Pieces shared by the Scene's mesh features: the 32-byte position/uv/normal
// vertex, "over" alpha blending, and a pipeline for the main pass of a
// sample count (colour target blended, the normal target left unwritten,
// depth32float only while multisampled).
#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/scene.hpp"

namespace mervane::scene {

struct FeatureVertex {
  float position[3];
  float uv[2];
  float normal[3];
};
static_assert(sizeof(FeatureVertex) == 32);

gpu::VertexBufferLayout feature_vertex_layout();

// The embedded WGSL module `name` after the vertex's `VsIn` input block.
std::string feature_shader_source(std::string_view name);

// colour: src * src_alpha + dst * (1 - src_alpha); alpha: src + dst * (1 - src_alpha).
gpu::Blend blend_over();

struct FeaturePipeline {
  const char* label;
  WGPUPipelineLayout layout;
  WGPUShaderModule module;
  WGPUCullMode cull = WGPUCullMode_None;
  bool depth_write = false;  // with a depth attachment the test is less-or-equal
};

gpu::Expected<gpu::RenderPipeline> main_pass_feature_pipeline(gpu::PipelineCache& cache, const FeaturePipeline& p,
                                                              const MainPassVariant& variant);

// Column-major translation by (0, y, 0).
void translation_y(float y, float out[16]);

}  // namespace mervane::scene
