#pragma once
// The Scene's ambient occlusion: its own compute kernel over the main pass's
// linear view depth (the alpha of "scene-normal") and normals, composited
// over "scene-color" after the main pass.
//
//   auto ssao = scene::create_scene_ssao(scene);   // construction
//   scene::set_ssao_parameters(scene, 1.5f, 1.0f, 0.025f);
//   if (auto ok = scene::record_scene_ssao(scene, encoder); !ok) ...  // per frame, when enabled
//
// The two r32float targets live in Scene::ssao_targets and follow the
// sample count (set_msaa_samples rebuilds them); everything here keeps the
// Scene's size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::scene {

struct Scene;

struct SsaoSettings {
  float radius = 1.0f;
  float intensity = 1.0f;
  float bias = 0.025f;
  uint32_t num_samples = 16;
  uint32_t technique = 0;  // 0 hemisphere, 1 GTAO
  uint32_t frame_index = 0;
  float inv_resolution[2] = {1.0f, 1.0f};
  float proj_scale = 0.5f;
  float ao_min = 0.35f;
};
static_assert(sizeof(SsaoSettings) == 40);
static_assert(offsetof(SsaoSettings, inv_resolution) == 24 && offsetof(SsaoSettings, ao_min) == 36);

struct SsaoCameraParams {
  float view_matrix[16];
  float inv_view_matrix[16];
  float proj_matrix[16];
  float inv_proj_matrix[16];
  float prev_view_proj_matrix[16];
  float camera_pos[3];
  uint32_t frame_index;
  float jitter_offset[2];
  float _pad_jitter[2];
};
static_assert(sizeof(SsaoCameraParams) == 352);
static_assert(offsetof(SsaoCameraParams, proj_matrix) == 128 && offsetof(SsaoCameraParams, camera_pos) == 320);

struct SceneSsao {
  gpu::Texture noise_texture;  // "ssao-noise", 4 x 4
  gpu::TextureView noise_view;
  gpu::Sampler noise_sampler;
  gpu::Texture linear_depth_texture;  // "ssao-depth", filled every frame
  gpu::TextureView linear_depth_view;
  gpu::Texture color_copy_texture;  // the composite's input: "scene-color" as the main pass left it
  gpu::TextureView color_copy_view;
  gpu::Sampler ao_sampler, blur_sampler;
  gpu::Buffer settings_buffer, blur_settings_buffer, view_params_buffer;
  gpu::BindGroupLayout ssao_layout, output_layout, blur_layout, composite_layout, depth_layout;
  gpu::ComputePipeline ssao_pipeline, blur_pipeline, composite_pipeline, depth_pipeline;
  float radius = 1.0f, intensity = 1.0f, bias = 0.025f;
};

// The 16 noise texels, 4 bytes each, row-major.
std::array<uint8_t, 64> ssao_noise_texels();

// The settings block for targets of `ao_width` x `ao_height`: proj_scale is
// 0.5 x ao_height outside a frame, max(0.5 x ao_height x |proj11|, 1e-4) in one.
SsaoSettings build_ssao_settings(const SceneSsao& ssao, uint32_t ao_width, uint32_t ao_height,
                                 std::optional<float> proj11);

// Radius at least 0.05, intensity and bias at least 0 (NaN to those bounds).
void clamp_ssao_parameters(SceneSsao& ssao, float radius, float intensity, float bias);

gpu::Expected<std::shared_ptr<SceneSsao>> create_scene_ssao(const Scene& s);

// Writes the settings block (outside a frame) to both settings buffers.
void write_ssao_settings(const Scene& s);

// Records the linear-depth fill, the kernel, the colour copy and the
// composite into `encoder`.
gpu::Status record_scene_ssao(Scene& s, WGPUCommandEncoder encoder);

}  // namespace mervane::scene
