/*
 * Fixes the byte layout of the shadow record read by the shaders. The static_asserts pin sizes and
 * offsets, so an edit that moves any field fails to compile.
 */
#pragma once
// The cascaded-shadow record shared with the shaders (read-only storage,
// WGSL host-shareable layout, matrices column-major, world to light).
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/mat4.hpp"

namespace mervane::shadows {

using Vec4f = std::array<float, 4>;

struct ShadowCascade {
  Mat4 light_projection{};
  Mat4 light_view_proj{};
  float near_distance = 0.0f;
  float far_distance = 0.0f;
  float texel_size = 0.0f;
  float padding = 0.0f;
};
// Two 64-byte matrices and four floats: 128 + 16 = 144, with far_distance at 128 + 4 = 132.
static_assert(sizeof(ShadowCascade) == 144);
static_assert(offsetof(ShadowCascade, far_distance) == 132);

struct CsmUniforms {
  Vec4f light_direction{};
  Mat4 light_view{};
  std::array<ShadowCascade, 4> cascades{};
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
  uint32_t technique_flags = 0;
  std::array<float, 3> pad1{};
  Vec4f technique_params{};
  Vec4f technique_reserved{};
  float cascade_blend_range = 0.0f;
  std::array<float, 3> pad2{};
  std::array<Vec4f, 6> pad2d{};
};
static_assert(sizeof(CsmUniforms) == 864);
// 16 bytes of direction plus the 64-byte light_view put the cascades at 80.
static_assert(offsetof(CsmUniforms, cascades) == 80);
// 80 + 4 × 144 = 656.
static_assert(offsetof(CsmUniforms, cascade_count) == 656);
static_assert(offsetof(CsmUniforms, debug_mode) == 676);
// pad1 covers bytes 708 to 720, so technique_params starts on a 16-byte boundary.
static_assert(offsetof(CsmUniforms, technique) == 700);
static_assert(offsetof(CsmUniforms, technique_params) == 720);
static_assert(offsetof(CsmUniforms, cascade_blend_range) == 752);
// Six 16-byte vectors take 768 + 96 to the full 864.
static_assert(offsetof(CsmUniforms, pad2d) == 768);

}  // namespace mervane::shadows
