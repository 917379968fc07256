#pragma once
// The screen-space inputs: the G-buffer targets the effects read and the
// per-frame camera block every effect shader declares as CameraParams.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

struct GBufferConfig {
  WGPUTextureFormat depth_format = WGPUTextureFormat_R32Float;
  WGPUTextureFormat normal_format = WGPUTextureFormat_RGBA16Float;
  WGPUTextureFormat material_format = WGPUTextureFormat_RGBA8Unorm;
  WGPUTextureFormat velocity_format = WGPUTextureFormat_RG16Float;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Four single-sample 2-D targets of width x height, filled by the caller as
// colour attachments (no copy-destination usage):
//   depth    "gbuffer_depth"    positive linear view depth, 0 where nothing was drawn
//   normal   "gbuffer_normal"   view-space normal n * 0.5 + 0.5, roughness in alpha
//   material "gbuffer_material" albedo, metallic in alpha
//   velocity "gbuffer_velocity" screen motion, read by the TAA resolve
struct GBuffer {
  gpu::Texture depth;
  gpu::TextureView depth_view;  // "gbuffer_depth_mip0"
  gpu::Texture normal;
  gpu::TextureView normal_view;
  gpu::Texture material;
  gpu::TextureView material_view;
  gpu::Texture velocity;
  gpu::TextureView velocity_view;
  GBufferConfig config;
};

// Device errors come from a size the device refuses.
Result<GBuffer> create_gbuffer(WGPUDevice device, const GBufferConfig& config);

// 352 bytes; matrices column-major.
struct CameraParams {
  Mat4 view_matrix = mat4_identity();
  Mat4 inv_view_matrix = mat4_identity();
  Mat4 proj_matrix = mat4_identity();
  Mat4 inv_proj_matrix = mat4_identity();
  Mat4 prev_view_proj_matrix = mat4_identity();  // last frame's proj x view
  std::array<float, 3> camera_pos{};
  uint32_t frame_index = 0;
  std::array<float, 2> jitter_offset{};  // pixels, each in [-0.5, 0.5]
  std::array<float, 2> _pad_jitter{};
};
static_assert(sizeof(CameraParams) == 352);
static_assert(offsetof(CameraParams, inv_view_matrix) == 64);
static_assert(offsetof(CameraParams, proj_matrix) == 128);
static_assert(offsetof(CameraParams, inv_proj_matrix) == 192);
static_assert(offsetof(CameraParams, prev_view_proj_matrix) == 256);
static_assert(offsetof(CameraParams, camera_pos) == 320);
static_assert(offsetof(CameraParams, frame_index) == 332);
static_assert(offsetof(CameraParams, jitter_offset) == 336);
static_assert(offsetof(CameraParams, _pad_jitter) == 344);

}  // namespace mervane::screen_space
