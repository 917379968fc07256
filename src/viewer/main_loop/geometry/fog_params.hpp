#pragma once
// The fog's uniform blocks, packed from the viewer's settings with the
// setters' clamps applied again (a NaN density or factor packs as 0).
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/mat4.hpp"

namespace mervane::viewer {

struct Viewer;

// WGSL `VolumetricParams`, 96 bytes.
struct VolumetricParams {
  float density = 0.0f;
  float height_falloff = 0.0f;
  float phase_g = 0.0f;
  uint32_t max_steps = 0;
  float start_distance = 0.0f;
  float max_distance = 0.0f;
  std::array<float, 2> pad{};
  std::array<float, 3> scattering_color{};
  float absorption = 0.0f;
  std::array<float, 3> sun_direction{};
  float sun_intensity = 0.0f;
  std::array<float, 3> ambient_color{};
  float temporal_alpha = 0.0f;
  uint32_t use_shadows = 0;
  float jitter_strength = 0.0f;
  uint32_t frame_index = 0;
  uint32_t pad0 = 0;
};
static_assert(sizeof(VolumetricParams) == 96);
static_assert(offsetof(VolumetricParams, scattering_color) == 32);
static_assert(offsetof(VolumetricParams, sun_direction) == 48);
static_assert(offsetof(VolumetricParams, temporal_alpha) == 76);
static_assert(offsetof(VolumetricParams, frame_index) == 88);

// WGSL `CameraUniforms`, the 352 bytes written to "viewer.fog.camera".
struct FogCameraUniforms {
  Mat4 view{};
  Mat4 proj{};
  Mat4 inv_view{};
  Mat4 inv_proj{};
  Mat4 view_proj{};
  std::array<float, 3> eye_position{};
  float near_plane = 0.0f;
  float far_plane = 0.0f;
  std::array<float, 3> pad{};
};
static_assert(sizeof(FogCameraUniforms) == 352);
static_assert(offsetof(FogCameraUniforms, near_plane) == 332);

// WGSL `UpsampleParams`, 16 bytes.
struct UpsampleParams {
  float sigma = 0.0f;
  uint32_t use_bilateral = 0;
  std::array<float, 2> pad{};
};
static_assert(sizeof(UpsampleParams) == 16);

// The most march steps `FogSetSteps` accepts: each pixel's ray loops over them.
inline constexpr uint32_t kMaxFogSteps = 1024;
// The densest fog `FogSetDensity` accepts, far beyond any sensible density
// (the presets use 0.02 to 0.06).
inline constexpr float kMaxFogDensity = 1000.0f;

// Steps per ray: half resolution halves them but never below 16.
uint32_t fog_march_steps(uint32_t steps, bool half_res);

// Half-resolution target side: max(1, side / 2).
inline uint32_t fog_half_side(uint32_t side) { return side / 2 == 0 ? 1 : side / 2; }

// `view` is the camera's world-to-view matrix; `sun_intensity` the sky's.
VolumetricParams pack_volumetric_params(const Viewer& viewer, const Mat4& view, float sun_intensity);
FogCameraUniforms pack_fog_camera(const Mat4& view, const Mat4& proj, float znear, float zfar);
UpsampleParams pack_upsample_params(const Viewer& viewer);

}  // namespace mervane::viewer
