#pragma once
// Cloud shadows: a compute pass writes an S x S rgba8unorm multiplier texture
// (1 = sunlit, 0 = fully shadowed) once per recorded frame; the terrain
// samples it as its group 4 and multiplies its sun term by the red channel.
//
//   auto cs = scene::CloudShadowRenderer::create(cache, scene::QualityLevel::Medium);
//   cs->uniforms.cloud_density = 1.0f;        // CPU copy, uploaded by generate()
//   scene::generate_cloud_shadows(scene, encoder);
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/clouds.hpp"

namespace mervane::scene {

struct CloudShadowUniforms {
  float cloud_speed[2] = {0.02f, 0.01f};
  float time = 0.0f;
  float cloud_scale = 2.0f;
  float cloud_density = 0.6f;
  float cloud_coverage = 0.4f;
  float shadow_intensity = 0.7f;
  float shadow_softness = 0.3f;
  float texture_size[2] = {};
  float inv_texture_size[2] = {};
  uint32_t noise_octaves = 4;
  float noise_frequency = 1.0f;
  float noise_amplitude = 1.0f;
  float wind_direction = 0.0f;
  uint32_t debug_mode = 0;
  uint32_t show_clouds_only = 0;
  float _padding[2] = {};
};
static_assert(sizeof(CloudShadowUniforms) == 80);
static_assert(offsetof(CloudShadowUniforms, time) == 8 && offsetof(CloudShadowUniforms, cloud_scale) == 12);
static_assert(offsetof(CloudShadowUniforms, cloud_density) == 16 && offsetof(CloudShadowUniforms, shadow_softness) == 28);
static_assert(offsetof(CloudShadowUniforms, texture_size) == 32 && offsetof(CloudShadowUniforms, inv_texture_size) == 40);
static_assert(offsetof(CloudShadowUniforms, noise_octaves) == 48 && offsetof(CloudShadowUniforms, wind_direction) == 60);
static_assert(offsetof(CloudShadowUniforms, debug_mode) == 64 && offsetof(CloudShadowUniforms, show_clouds_only) == 68);

// S: 256, 512, 1024, 2048 by quality.
uint32_t cloud_shadow_size(QualityLevel q);

struct CloudShadowRenderer {
  gpu::Buffer uniform_buffer;
  gpu::Texture shadow_texture;
  gpu::TextureView storage_view, sampled_view;
  gpu::Sampler sampler;
  gpu::BindGroupLayout layout;
  gpu::ComputePipeline compute_pipeline;
  CloudShadowUniforms uniforms;
  gpu::BindGroup compute_bind_group;
  float base_speed[2] = {0.02f, 0.01f};
  float wind_strength = 1.0f;
  float elapsed_time = 0.0f;
  QualityLevel quality = QualityLevel::Medium;

  static gpu::Expected<CloudShadowRenderer> create(gpu::PipelineCache& cache, QualityLevel q);
  uint32_t size() const { return cloud_shadow_size(quality); }
  // The uniform upload and one dispatch covering the texture.
  gpu::Status record(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder);
  // Time and speed of one animation step of `dt`.
  void advance(float dt);
  // The shadow side of the shared animation presets (lower-cased name; any
  // other name takes the default row).
  void apply_preset(std::string_view lower_name);
};

struct Scene;
// Records nothing unless the feature is on; builds the terrain's group 4
// over the shadow texture the first time.
gpu::Status generate_cloud_shadows(Scene& s, WGPUCommandEncoder encoder);

// The terrain's group 4: the live cloud-shadow group once generated, else the
// stand-in. The main pass and the mirrored pass bind the same one.
const gpu::BindGroup& cloud_shadow_group(const Scene& s);

}  // namespace mervane::scene
