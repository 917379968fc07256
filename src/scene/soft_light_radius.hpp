#pragma once
// Soft light radius of a Scene: one radial light (inner radius at full
// strength, a falloff curve to the outer radius, an edge band) kept as a
// 64-byte uniform block, with the three full-screen pipelines of its shader.
//
//   auto r = SoftLightRadiusRenderer::create(*s.cache);
//   r->uniforms.light_intensity = 2.0f;
//   r->render(queue, pass);   // uploads; draws once a bind group exists
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::scene {

// Mirrors the shader's `SoftLightRadiusUniforms`.
struct SoftLightRadiusUniforms {
  std::array<float, 3> light_position{0.0f, 10.0f, 0.0f};
  float light_intensity = 1.0f;
  float inner_radius = 5.0f;
  float outer_radius = 20.0f;
  float falloff_exponent = 2.0f;
  float edge_softness = 1.0f;
  std::array<float, 3> light_color{1.0f, 1.0f, 1.0f};
  float enabled = 1.0f;
  uint32_t falloff_mode = 1;  // 0 linear, 1 quadratic, 2 cubic, 3 exponential
  float shadow_softness = 0.5f;
  float pad0 = 0.0f;
  float pad1 = 0.0f;
};
static_assert(sizeof(SoftLightRadiusUniforms) == 64);
static_assert(offsetof(SoftLightRadiusUniforms, inner_radius) == 16);
static_assert(offsetof(SoftLightRadiusUniforms, light_color) == 32);
static_assert(offsetof(SoftLightRadiusUniforms, falloff_mode) == 48);

std::optional<uint32_t> falloff_mode_code(std::string_view name);
// The whole block of a named preset; nothing for an unknown name.
std::optional<SoftLightRadiusUniforms> soft_light_preset(std::string_view name);

// Setter clamps (NaN gives the lower bound).
void set_inner_radius(SoftLightRadiusUniforms& u, float radius);  // max(r, 0)
void set_outer_radius(SoftLightRadiusUniforms& u, float radius);  // max(r, inner + 0.1)
float clamp_falloff_exponent(float v);                            // max(v, 0.1)
float clamp_edge_softness(float v);                               // max(v, 0)
float clamp_shadow_softness(float v);                             // [0, 2]

// outer_radius + edge_softness, and whether a point lies within it.
float effective_range(const SoftLightRadiusUniforms& u);
bool affects_point(const SoftLightRadiusUniforms& u, const std::array<float, 3>& p);

struct SoftLightRadiusRenderer {
  gpu::RenderPipeline pipeline;                  // `fs_main`, the one drawn
  gpu::RenderPipeline multiple_lights_pipeline;  // `fs_multiple_lights`
  gpu::RenderPipeline shadows_pipeline;          // `fs_soft_shadows`
  gpu::BindGroupLayout bind_group_layout;
  gpu::Buffer uniform_buffer;  // "soft_light_radius_uniforms"
  gpu::BindGroup bind_group;   // filled by no operation yet
  SoftLightRadiusUniforms uniforms;

  static gpu::Expected<SoftLightRadiusRenderer> create(gpu::PipelineCache& cache);

  // The main-pass step: the block uploaded, a draw once the bind group exists.
  void render(WGPUQueue queue, WGPURenderPassEncoder pass) const;
};

}  // namespace mervane::scene
