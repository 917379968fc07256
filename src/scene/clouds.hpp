#pragma once
// Realtime clouds: a full-screen quad drawn in a pass of its own over the
// finished scene colour. Density comes from a CPU-made 3-D noise volume
// masked by a 2-D shape texture, lit by a sun phase, an ambient term and two
// fixed 1 x 1 cube textures standing in for image-based lighting.
//
//   auto c = scene::CloudRenderer::create(cache, queue, scene::QualityLevel::Medium);
//   c->density = 1.2f; c->refresh_uniforms();      // CPU copy only
//   // per frame: c->ensure_resources(device, queue), fill view_proj .. sun_direction,
//   // c->write_uniforms(queue), c->record(encoder, scene_color_view)
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::scene {

enum class QualityLevel : uint8_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };
// Exact, case-sensitive 'low', 'medium', 'high' or 'ultra'.
std::optional<QualityLevel> parse_quality(std::string_view name);

enum class CloudAnimationPreset : uint8_t { Static = 0, Gentle = 1, Moderate = 2, Stormy = 3 };
enum class CloudRenderMode : uint8_t { Billboard = 0, Volumetric = 1, Hybrid = 2 };
std::optional<CloudAnimationPreset> parse_cloud_animation_preset(std::string_view name);
std::optional<CloudRenderMode> parse_cloud_render_mode(std::string_view name);
float animation_speed(CloudAnimationPreset p);
float preset_wind_strength(CloudAnimationPreset p);

struct CloudUniforms {
  float view_proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float camera_pos[4] = {0.0f, 10.0f, 0.0f, 0.0f};         // w: elapsed time
  float sky_params[4] = {0.6f, 0.8f, 1.0f, 1.0f};          // sky colour, sun intensity
  float sun_direction[4] = {0.3f, 0.7f, 0.2f, 0.8f};       // w: density
  float cloud_params[4] = {};                              // coverage, scale, height, fade distance
  float wind_params[4] = {};                               // wind dir, strength, animation speed
  float scattering_params[4] = {};                         // scatter, absorption, phase g, ambient
  float render_params[4] = {};                             // max steps, step size, billboard threshold, mode
};
static_assert(sizeof(CloudUniforms) == 176);
static_assert(offsetof(CloudUniforms, camera_pos) == 64 && offsetof(CloudUniforms, sky_params) == 80);
static_assert(offsetof(CloudUniforms, sun_direction) == 96 && offsetof(CloudUniforms, cloud_params) == 112);
static_assert(offsetof(CloudUniforms, wind_params) == 128 && offsetof(CloudUniforms, scattering_params) == 144);
static_assert(offsetof(CloudUniforms, render_params) == 160);

// The CPU textures: an N^3 volume at a 256-byte row pitch (N = 32, 64, 128,
// 128 by quality), the 256 x 256 shape, and the two 6-layer fallback cubes
// (one 256-byte row per layer).
uint32_t cloud_noise_size(QualityLevel q);
std::vector<uint8_t> build_cloud_noise(uint32_t n);
std::vector<uint8_t> build_cloud_shape();
std::vector<uint8_t> build_fallback_cube(bool prefiltered);

// (x, y) normalised, or (0, 0) when its reciprocal length is not a positive finite number.
std::array<float, 2> normalize_or_zero(float x, float y);

struct CloudRenderer {
  std::array<float, 2> wind_dir{1.0f, 0.0f};
  float density = 0.8f, coverage = 0.6f, scale = 200.0f, height = 150.0f, fade_distance = 1000.0f;
  float wind_strength = 0.5f, sun_intensity = 1.0f, scatter_strength = 1.2f, absorption = 0.8f, phase_g = 0.3f,
        ambient = 0.4f;
  QualityLevel quality = QualityLevel::Medium;
  CloudAnimationPreset animation_preset = CloudAnimationPreset::Moderate;
  CloudRenderMode render_mode = CloudRenderMode::Hybrid;
  float elapsed_time = 0.0f;
  bool ready = false;
  CloudUniforms uniforms;

  gpu::Buffer uniform_buffer, vertex_buffer, index_buffer;
  uint32_t index_count = 6;
  gpu::BindGroupLayout textures_layout, ibl_layout;
  gpu::Sampler density_sampler, shape_sampler, ibl_sampler;
  gpu::BindGroup uniforms_bind_group;
  gpu::RenderPipeline render_pipeline;

  gpu::Texture noise_texture, shape_texture, ibl_irradiance_texture, ibl_prefilter_texture;
  gpu::TextureView noise_view, shape_view, ibl_irradiance_view, ibl_prefilter_view;
  uint32_t noise_size = 0;
  gpu::BindGroup textures_bind_group, ibl_bind_group;

  // Builds the fixed objects, then the textures; ready on success.
  static Result<CloudRenderer, std::string> create(gpu::PipelineCache& cache, WGPUQueue queue, QualityLevel q);
  // Makes whatever texture or bind group is missing; nothing when all exist.
  Result<void, std::string> ensure_resources(WGPUDevice device, WGPUQueue queue);
  void refresh_uniforms();
  void write_uniforms(WGPUQueue queue) const;
  // The pass "scene-clouds-pass" over `target`, drawing when ready.
  void record(WGPUCommandEncoder encoder, WGPUTextureView target) const;
};

}  // namespace mervane::scene
