#pragma once
// The viewer's cascade fit: four nested orthographic light cascades around
// the camera frustum, snapped to shadow-map texels, packed into the 608-byte
// uniform block the fog reads as `FogCsmUniforms` (its first 432 bytes).
//
//   ViewerCsmUniforms u = fit_viewer_cascades({.fov_deg = 45, .aspect = 4.0f / 3, ...}, debug_mode);
//   queue.write(csm_uniforms, u);
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/mat4.hpp"

namespace mervane::viewer {

inline constexpr uint32_t kViewerCascadeCount = 4;
inline constexpr uint32_t kViewerShadowMapSize = 2048;

// WGSL `FogShadowCascade`, 80 bytes.
struct FogShadowCascade {
  Mat4 light_projection{};  // world to light clip (projection x light view)
  float far_distance = 0.0f;
  float near_distance = 0.0f;
  float texel_size = 0.0f;
  float padding = 0.0f;
};
static_assert(sizeof(FogShadowCascade) == 80);
static_assert(offsetof(FogShadowCascade, far_distance) == 64);

// "CSM Uniforms"; the shader reads the first 432 bytes.
struct ViewerCsmUniforms {
  std::array<float, 4> light_direction{};
  Mat4 light_view{};
  std::array<FogShadowCascade, kViewerCascadeCount> cascades{};
  uint32_t cascade_count = 0;
  uint32_t pcf_kernel_size = 0;
  float depth_bias = 0.0f;
  float slope_bias = 0.0f;
  float shadow_map_size = 0.0f;
  uint32_t debug_mode = 0;
  float evsm_positive_exp = 0.0f;
  float evsm_negative_exp = 0.0f;
  float peter_panning_offset = 0.0f;
  uint32_t enable_unclipped_depth = 0;
  float depth_clip_factor = 0.0f;
  uint32_t technique = 0;
  std::array<float, 40> reserved{};
};
static_assert(sizeof(ViewerCsmUniforms) == 608);
static_assert(offsetof(ViewerCsmUniforms, cascades) == 80);
static_assert(offsetof(ViewerCsmUniforms, cascade_count) == 400);
static_assert(offsetof(ViewerCsmUniforms, debug_mode) == 420);
static_assert(offsetof(ViewerCsmUniforms, technique) == 444);

// The direction the fixed light travels: normalize(0, -1, 0.3).
std::array<float, 3> viewer_light_direction();

struct CascadeCamera {
  float fov_deg = 45.0f;
  float aspect = 1.0f;
  float znear = 0.1f;
  float zfar = 1000.0f;
  Mat4 view = mat4_identity();  // world to camera
};

// z_start (about half of znear) then the four far splits, lambda 0.5; the
// last equals zfar.
std::array<float, kViewerCascadeCount + 1> viewer_cascade_splits(float znear, float zfar);

// A cascade's light-space rectangle padded by 5 % of its larger side and
// snapped outwards to whole multiples of `step`, the padded width / 2048.
struct CascadeBounds {
  float left, right, bottom, top, step;
};
CascadeBounds snap_cascade_bounds(float min_x, float max_x, float min_y, float max_y);

// The whole block for this camera. Each cascade's depth runs 0..1 from its
// padded near face (towards the light) to the far face of its box.
ViewerCsmUniforms fit_viewer_cascades(const CascadeCamera& camera, uint32_t debug_mode);

}  // namespace mervane::viewer
