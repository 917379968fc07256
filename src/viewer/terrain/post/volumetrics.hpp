#pragma once
// Volumetric fog and light shafts of the terrain viewer (VolumetricsPass):
// one full-screen pass reading the colour image, the depth buffer and the
// height map.
//
//   init_volumetrics_pass(scene);
//   auto block = volumetrics_uniforms({...frame values...}, settings);
//   record_volumetrics_pass(*scene.volumetrics_pass, encoder, color, depth, heights, output, block);
#include <array>
#include <cstdint>
#include <string>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"
#include "viewer/terrain/params.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

struct VolumetricsUniforms {
  Mat4 inv_view_proj = mat4_identity();
  std::array<float, 4> camera_pos{};      // xyz, 0
  std::array<float, 4> near_far{};        // near 1, far, density, height falloff
  std::array<float, 4> scatter_absorb{};  // scattering, absorption, 0, 0
  std::array<float, 4> sun_direction{};   // xyz, intensity
  std::array<float, 4> shaft_params{};    // shaft intensity, shafts on, steps, mode
  std::array<float, 4> screen_dims{};     // width, height, 0, 0
  std::array<float, 4> terrain_params{};  // terrain width, min height, height scale, height range
};
static_assert(sizeof(VolumetricsUniforms) == 176);

// Frame values of one application.
struct VolumetricsFrame {
  Mat4 inv_view_proj = mat4_identity();
  Vec3 camera;
  float far_plane = 0.0f;
  Vec3 sun_direction;
  float sun_intensity = 0.0f;
  std::array<float, 4> terrain{};  // terrain width, min height, height scale, height range
  uint32_t width = 0;
  uint32_t height = 0;
};

// More ray-march steps than this are marched as this many.
inline constexpr uint32_t kMaxVolumetricSteps = 256;

// Enabled and density above 0.0001.
bool volumetrics_active(const VolumetricsSettings& s);

VolumetricsUniforms volumetrics_uniforms(const VolumetricsFrame& frame, const VolumetricsSettings& s);

// The shader's fog density at height `y` for a terrain height extent `extent`.
float fog_density(const VolumetricsUniforms& u, float y, float extent);
// The shader's midpoint sum of the density along a vertical segment from
// height y0 to y1 in `steps` steps (its optical depth).
float fog_optical_depth(const VolumetricsUniforms& u, float y0, float y1, float extent, uint32_t steps);

struct VolumetricsPass {
  gpu::Device device;
  gpu::BindGroupLayout bind_group_layout;  // "volumetrics.bind_group_layout"
  gpu::RenderPipeline pipeline;            // "volumetrics.pipeline"
  gpu::Sampler color_sampler;              // "volumetrics.color_sampler"
  gpu::Sampler depth_sampler;              // "volumetrics.depth_sampler"
};

// Makes the scene's VolumetricsPass for its colour format when it has none.
Result<void, std::string> init_volumetrics_pass(ViewerTerrainScene& scene);

// Records "volumetrics.pass" from `input` into `output`, with a uniform
// buffer of its own holding `block`.
Result<void, std::string> record_volumetrics_pass(const VolumetricsPass& pass, WGPUCommandEncoder encoder,
                                                  WGPUTextureView input, WGPUTextureView depth,
                                                  WGPUTextureView heightmap, WGPUTextureView output,
                                                  const VolumetricsUniforms& block);

}  // namespace mervane::viewer::terrain_scene
