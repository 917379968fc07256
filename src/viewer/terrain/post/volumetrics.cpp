/*
 * Turns the fog settings into the volumetrics uniform block and records the fog pass.
 * volumetrics_uniforms packs the frame values and settings into the 176-byte block; fog_density
 * and fog_optical_depth recompute on the CPU the density that block describes;
 * init_volumetrics_pass builds the pipeline and its two samplers once per scene;
 * record_volumetrics_pass binds a fresh uniform buffer with the colour, depth and height views for
 * each pass. init_volumetrics_pass must succeed before any pass is recorded.
 */
#include "viewer/terrain/post/volumetrics.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "viewer/terrain/post/fullscreen.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

// Below this density the fog is treated as off and no pass is set up.
bool volumetrics_active(const VolumetricsSettings& s) { return s.enabled && s.density > 0.0001f; }

VolumetricsUniforms volumetrics_uniforms(const VolumetricsFrame& f, const VolumetricsSettings& s) {
  VolumetricsUniforms u;
  u.inv_view_proj = f.inv_view_proj;
  u.camera_pos = {f.camera.x, f.camera.y, f.camera.z, 0.0f};
  // The near plane is fixed at 1.
  u.near_far = {1.0f, f.far_plane, s.density, s.height_falloff};
  u.scatter_absorb = {s.scattering, s.absorption, 0.0f, 0.0f};
  u.sun_direction = {f.sun_direction.x, f.sun_direction.y, f.sun_direction.z, f.sun_intensity};
  // Steps are clamped to kMaxVolumetricSteps (1000 becomes 256); mode "uniform" gives 0, any other
  // string 1.
  u.shaft_params = {s.shaft_intensity, s.light_shafts ? 1.0f : 0.0f,
                    static_cast<float>(std::min(s.steps, kMaxVolumetricSteps)), s.mode == "uniform" ? 0.0f : 1.0f};
  u.screen_dims = {static_cast<float>(f.width), static_cast<float>(f.height), 0.0f, 0.0f};
  u.terrain_params = f.terrain;
  return u;
}

float fog_density(const VolumetricsUniforms& u, float y, float extent) {
  const float rho = u.near_far[2];
  // Mode flag 0 (uniform fog): the density is constant at every height.
  if (u.shaft_params[3] < 0.5f) return rho;
  // Height fog. The height is normalised by the extent (at least 1) and clamped to [0, 2].
  // Example: density 0.02, falloff 1, extent 100, y 50 gives 0.02 * exp(-0.5 * 5), about 0.00164;
  // heights below 0 get the full density.
  return rho * std::exp(-std::clamp(y / std::max(extent, 1.0f), 0.0f, 2.0f) * u.near_far[3] * 5.0f);
}

float fog_optical_depth(const VolumetricsUniforms& u, float y0, float y1, float extent, uint32_t steps) {
  // Zero steps count as one; with y1 below y0 the step is negative and so is the sum.
  const float step = (y1 - y0) / static_cast<float>(std::max(steps, 1u));
  double sum = 0.0;
  for (uint32_t i = 0; i < std::max(steps, 1u); ++i)
    sum += fog_density(u, y0 + (static_cast<float>(i) + 0.5f) * step, extent) * step;
  return static_cast<float>(sum);
}

Result<void, std::string> init_volumetrics_pass(ViewerTerrainScene& scene) {
  // Idempotent: an existing pass is kept whatever the settings.
  if (scene.volumetrics_pass) return {};
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Slot order must match the entries record_volumetrics_pass binds: uniforms, colour, colour
  // sampler, depth, depth sampler, height map.
  auto made = fullscreen_pipeline(
      *scene.cache,
      {.bind_group_layout_label = "volumetrics.bind_group_layout",
       .entries = {{.binding = 0, .visibility = kFragment, .buffer = WGPUBufferBindingType_Uniform},
                   {.binding = 1, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                   {.binding = 2, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
                   {.binding = 3, .visibility = kFragment, .texture = WGPUTextureSampleType_Depth},
                   {.binding = 4, .visibility = kFragment, .sampler = WGPUSamplerBindingType_NonFiltering},
                   {.binding = 5, .visibility = kFragment, .texture = WGPUTextureSampleType_UnfilterableFloat}},
       .pipeline_layout_label = "volumetrics.pipeline_layout",
       .shader_label = "viewer_volumetrics.wgsl",
       .shader_file = "viewer/post_volumetrics.screen.wgsl",
       .pipeline_label = "volumetrics.pipeline",
       .format = scene.color_format});
  if (!made) return made.error();
  auto color = scene.cache->sampler(clamp_sampler_key("volumetrics.color_sampler", WGPUFilterMode_Linear));
  if (!color) return color.error().message;
  auto depth = scene.cache->sampler(clamp_sampler_key("volumetrics.depth_sampler", WGPUFilterMode_Nearest));
  if (!depth) return depth.error().message;
  scene.volumetrics_pass = VolumetricsPass{scene.device.clone(), std::move(made->layout), std::move(made->pipeline),
                                           std::move(*color), std::move(*depth)};
  return {};
}

Result<void, std::string> record_volumetrics_pass(const VolumetricsPass& pass, WGPUCommandEncoder encoder,
                                                  WGPUTextureView input, WGPUTextureView depth,
                                                  WGPUTextureView heightmap, WGPUTextureView output,
                                                  const VolumetricsUniforms& block) {
  // Each call gets its own uniform buffer, so the on-screen and snapshot passes in one encoder
  // keep separate blocks.
  auto uniforms = pass_uniforms(pass.device.get(), "volumetrics.uniforms", &block, sizeof block);
  if (!uniforms) return uniforms.error();
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, uniforms->get()), gpu::view_binding(1, input),
                                        gpu::sampler_binding(2, pass.color_sampler.get()),
                                        gpu::view_binding(3, depth),
                                        gpu::sampler_binding(4, pass.depth_sampler.get()),
                                        gpu::view_binding(5, heightmap)};
  auto group = gpu::create_bind_group(pass.device.get(), "volumetrics.bind_group", pass.bind_group_layout.get(),
                                      entries);
  if (!group) return group.error().message;
  record_fullscreen_pass(encoder, "volumetrics.pass", output, pass.pipeline.get(), group->get());
  return {};
}

}  // namespace mervane::viewer::terrain_scene
