/*
 * Tests the viewer's cascaded-shadow and volumetric-fog math. The cascade tests check the split
 * distances, the outward texel-grid snapping of each light-space box, and that
 * `fit_viewer_cascades` puts every corner of each cascade's frustum range inside its light
 * projection's clip volume. The fog tests cover the march-step count, the 8x8 dispatch and
 * half-resolution target sizes, and `pack_volumetric_params`, which re-clamps viewer settings,
 * maps NaN to zero and passes the frame index and far plane through.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/camera_controller.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/cascades.hpp"
#include "viewer/main_loop/geometry/fog_params.hpp"
#include "viewer/main_loop/workgroups.hpp"

namespace mervane::viewer {
namespace {

// Multiplies a column-major 4x4 matrix (element `m[col * 4 + row]`) by the point (x, y, z, 1) and
// returns clip coordinates without a perspective divide, so callers can check that w stays 1.
std::array<float, 4> transform(const Mat4& m, const std::array<float, 3>& p) {
  std::array<float, 4> r{};
  for (int row = 0; row < 4; ++row) r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  return r;
}

TEST(ViewerCascades, SplitsForNearPointOneFarThousand) {
  // The result has five entries: `s[0]` is checked against 0.1*1000/1999.9 rather than the near
  // plane itself, and `s[4]` equals the far plane.
  const auto s = viewer_cascade_splits(0.1f, 1000.0f);
  EXPECT_NEAR(s[0], 0.1 * 1000.0 / 1999.9, 1e-5);
  const float expected[] = {125.316f, 253.548f, 417.052f, 1000.0f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i + 1], expected[i], 0.01f) << "split " << i + 1;
}

struct SnapCase {
  float min_x, max_x, min_y, max_y;
};

TEST(ViewerCascades, SnappedBoundsAreWholeStepsAroundThePaddedBox) {
  // A box with mixed-sign edges, one far from the origin, and one only hundredths wide, so
  // snapping is checked across offsets and scales.
  const SnapCase cases[] = {{-3.7f, 12.1f, 0.3f, 5.5f}, {100.25f, 131.0f, -77.0f, -12.5f}, {-0.01f, 0.02f, -0.5f, 0.5f}};
  for (const SnapCase& c : cases) {
    const CascadeBounds b = snap_cascade_bounds(c.min_x, c.max_x, c.min_y, c.max_y);
    // Pad is 5% of the larger side. First case: spans 15.8 and 5.2 give pad 0.79 and step (15.8 +
    // 1.58) / 2048 ≈ 0.00849.
    const float pad = 0.05f * std::max(c.max_x - c.min_x, c.max_y - c.min_y);
    EXPECT_FLOAT_EQ(b.step, (c.max_x - c.min_x + 2 * pad) / 2048.0f);
    for (const float edge : {b.left, b.right, b.bottom, b.top}) {
      // Each edge must be a whole number of steps within 1e-3, so the box sits on a fixed texel
      // grid.
      const double k = edge / b.step;
      EXPECT_NEAR(k, std::round(k), 1e-3) << edge;
    }
    EXPECT_LE(b.left, c.min_x - pad);
    EXPECT_GE(b.right, c.max_x + pad);
    EXPECT_LE(b.bottom, c.min_y - pad);
    EXPECT_GE(b.top, c.max_y + pad);
    // Snapping only moves edges outward, so the snapped width over 2048 can be no smaller than the
    // recorded step.
    EXPECT_GE((b.right - b.left) / 2048.0f, b.step);  // the recorded texel size
  }
}

TEST(ViewerCascades, EveryCascadeHoldsItsFrustumSliceInsideClipSpace) {
  CameraController controller;
  controller.mode = CameraMode::Fps;
  controller.fly_position = {3.0f, 2.0f, 8.0f};
  CascadeCamera cam{.fov_deg = 45.0f, .aspect = 4.0f / 3.0f, .znear = 0.1f, .zfar = 100.0f,
                    .view = camera_view_matrix(controller)};
  // The second argument comes back as `debug_mode`.
  const ViewerCsmUniforms u = fit_viewer_cascades(cam, 2);
  const auto splits = viewer_cascade_splits(cam.znear, cam.zfar);
  EXPECT_EQ(u.cascade_count, 4u);
  EXPECT_EQ(u.pcf_kernel_size, 3u);
  EXPECT_EQ(u.debug_mode, 2u);
  EXPECT_EQ(u.technique, 1u);
  EXPECT_NEAR(u.light_direction[1], -0.9578263f, 1e-6f);
  EXPECT_NEAR(u.light_direction[2], 0.2873479f, 1e-6f);

  // The inverse view is camera-to-world: its columns give right, up and the camera's -z (forward),
  // and its translation gives the eye.
  const Mat4 inv = mat4_inverse(cam.view);
  const std::array<float, 3> eye{inv[12], inv[13], inv[14]};
  const std::array<float, 3> right{inv[0], inv[1], inv[2]}, up{inv[4], inv[5], inv[6]},
      fwd{-inv[8], -inv[9], -inv[10]};
  // Half the vertical field of view's tangent; 0.017453292 converts degrees to radians.
  const float t = std::tan(45.0f * 0.017453292f * 0.5f);
  for (int j = 0; j < 4; ++j) {
    const FogShadowCascade& c = u.cascades[j];
    EXPECT_FLOAT_EQ(c.near_distance, splits[j]);
    EXPECT_FLOAT_EQ(c.far_distance, splits[j + 1]);
    float depth_lo = 1.0f, depth_hi = 0.0f;
    // Corners are taken at the overall near plane, `splits[0]`, not the cascade's own near
    // distance, so each cascade must cover everything from the camera's near plane to its far
    // split.
    for (const float d : {splits[0], splits[j + 1]}) {
      for (const float sy : {-1.0f, 1.0f}) {
        for (const float sx : {-1.0f, 1.0f}) {
          std::array<float, 3> p{};
          for (int k = 0; k < 3; ++k)
            p[k] = eye[k] + fwd[k] * d + up[k] * sy * t * d + right[k] * sx * t * d * cam.aspect;
          const auto clip = transform(c.light_projection, p);
          EXPECT_NEAR(clip[3], 1.0f, 1e-6f);
          EXPECT_LE(std::fabs(clip[0]), 1.0f) << "cascade " << j;
          EXPECT_LE(std::fabs(clip[1]), 1.0f) << "cascade " << j;
          depth_lo = std::min(depth_lo, clip[2]);
          depth_hi = std::max(depth_hi, clip[2]);
        }
      }
    }
    // Depth runs from the light's side of the box to its far face.
    EXPECT_GE(depth_lo, 0.0f) << "cascade " << j;
    EXPECT_LE(depth_hi, 1.0f + 1e-5f) << "cascade " << j;
    // A margin of more than 0.05 in depth must remain in front of the nearest corner.
    EXPECT_GT(depth_lo, 0.05f) << "the near pad lies in front of the slice";
  }
}

// The cases fit a half-resolution count of max(16, steps / 2) with integer division: 33 gives 16,
// 34 gives 17, 96 gives 48. At full resolution the count is kept, except that 0 becomes 1.
TEST(FogParams, MarchStepsAtHalfResolutionNeverFallBelowSixteen) {
  for (uint32_t s = 1; s <= 33; ++s) EXPECT_EQ(fog_march_steps(s, true), 16u) << s;
  EXPECT_EQ(fog_march_steps(34, true), 17u);
  EXPECT_EQ(fog_march_steps(96, true), 48u);
  EXPECT_EQ(fog_march_steps(0, false), 1u);
  EXPECT_EQ(fog_march_steps(64, false), 64u);
}

TEST(FogParams, DispatchAndHalfTargetSizes) {
  // Groups round up: 801 / 8 = 100.125 gives 101, and 601 / 8 = 75.125 gives 76.
  EXPECT_EQ(workgroups_8x8(801, 601), (std::array<uint32_t, 3>{101, 76, 1}));
  EXPECT_EQ(workgroups_8x8(801 / 2, 601 / 2), (std::array<uint32_t, 3>{50, 38, 1}));
  // 801 halves to 400, but a side of 1 stays 1 instead of dropping to 0.
  EXPECT_EQ(fog_half_side(801), 400u);
  EXPECT_EQ(fog_half_side(1), 1u);
  // Plain integer halving of 1 yields zero workgroups in x and y, which `fog_half_side` avoids.
  EXPECT_EQ(workgroups_8x8(1 / 2, 1 / 2), (std::array<uint32_t, 3>{0, 0, 1}));
}

struct PackCase {
  float density, g, temporal;
  uint32_t steps;
  bool half;
  float want_density, want_g, want_temporal;
  uint32_t want_steps;
};

TEST(FogParams, PackingClampsSettingsAgainAndNaNGivesZero) {
  // The cases show density clamped to at least 0, phase g to ±0.999 and temporal alpha to [0,
  // 0.9], with NaN giving 0 in each. Steps go through the same rule as `fog_march_steps`.
  const PackCase cases[] = {
      {0.02f, 0.0f, 0.2f, 64, false, 0.02f, 0.0f, 0.2f, 64},
      {-1.0f, 1.5f, 1.0f, 0, false, 0.0f, 0.999f, 0.9f, 1},
      {NAN, -2.0f, NAN, 20, true, 0.0f, -0.999f, 0.0f, 16},
      {0.5f, NAN, -0.5f, 96, true, 0.5f, 0.0f, 0.0f, 48},
  };
  for (const PackCase& c : cases) {
    Viewer v;
    v.fog_density = c.density;
    v.fog_g = c.g;
    v.fog_temporal_alpha = c.temporal;
    v.fog_steps = c.steps;
    v.fog_half_res = c.half;
    // The largest `uint32_t` frame index must pass through unchanged.
    v.fog_frame_index = 0xFFFFFFFFu;
    // A NaN sun intensity is packed as 0.
    const VolumetricParams p = pack_volumetric_params(v, mat4_identity(), NAN);
    EXPECT_FLOAT_EQ(p.density, c.want_density);
    EXPECT_FLOAT_EQ(p.phase_g, c.want_g);
    EXPECT_FLOAT_EQ(p.temporal_alpha, c.want_temporal);
    EXPECT_EQ(p.max_steps, c.want_steps);
    EXPECT_EQ(p.sun_intensity, 0.0f);
    EXPECT_EQ(p.frame_index, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(p.max_distance, v.config.zfar);
  }
  // With the identity view the sun is normalize(0.3, 0.6, -1).
  const VolumetricParams p = pack_volumetric_params(Viewer{}, mat4_identity(), 3.0f);
  const float n = std::sqrt(0.09f + 0.36f + 1.0f);
  EXPECT_NEAR(p.sun_direction[0], 0.3f / n, 1e-6f);
  EXPECT_NEAR(p.sun_direction[2], -1.0f / n, 1e-6f);
  EXPECT_EQ(p.sun_intensity, 3.0f);
}

}  // namespace
}  // namespace mervane::viewer
