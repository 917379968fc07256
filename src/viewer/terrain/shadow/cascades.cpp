/*
 * Computes the per-frame shadow geometry for the terrain viewer. cascade_splits spaces the cascade
 * boundaries, and cascade_light_view aims a view along the light. fit_cascade unprojects each
 * camera depth slice into that view to size an orthographic box. fill_cascades combines these into
 * the CSM uniform block, then gives every cascade the one whole-terrain matrix from
 * terrain_light_matrix, which the caller builds first and passes in.
 */
#include "viewer/terrain/shadow/cascades.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"

namespace mervane::viewer::terrain_scene {

// Slot 0 is 1, the near distance that fit_cascade assumes, and slot n is far. With n = 4 and far =
// 1000 the inner splits are about 66.9, 148.8 and 321.0. For p = 0.25 the log term 5.62 and the
// uniform term 250.75 mix to 4.22 + 62.69. With n = 0 the result is just {1}.
std::vector<float> cascade_splits(uint32_t n, float far) {
  std::vector<float> splits(n + 1);
  splits[0] = 1.0f;
  for (uint32_t i = 1; i < n; ++i) {
    const float p = static_cast<float>(i) / static_cast<float>(n);
    splits[i] = 0.75f * std::pow(far, p) + 0.25f * (1.0f + (far - 1.0f) * p);
  }
  if (n > 0) splits[n] = far;
  return splits;
}

Mat4 cascade_light_view(const Vec3& towards_sun) {
  // The view looks from the origin away from the sun, so forward is the direction the light
  // travels.
  const Vec3 forward = camera::vnormalize(camera::vscale(towards_sun, -1.0f));
  // Near the poles forward is almost parallel to world Y, which would make a Y up vector
  // degenerate, so X is used instead.
  const Vec3 up = std::fabs(towards_sun.y) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
  return camera::view_matrix_look_to({0.0f, 0.0f, 0.0f}, forward, up);
}

namespace {

// Multiplies p as (x, y, z, 1) by m through at(row, column) and returns xyz without dividing;
// callers that need the projective divide ask for w.
Vec3 transform_point(const Mat4& m, const Vec3& p, float* w_out = nullptr) {
  float r[4];
  for (int row = 0; row < 4; ++row)
    r[row] = at(m, row, 0) * p.x + at(m, row, 1) * p.y + at(m, row, 2) * p.z + at(m, row, 3);
  if (w_out) *w_out = r[3];
  return {r[0], r[1], r[2]};
}

}  // namespace

shadows::ShadowCascade fit_cascade(const Mat4& inverse_camera, const Mat4& light_view, float near, float far,
                                   float max_distance, uint32_t map_size, bool stabilize) {
  // Maps a view distance d to [0, 1] depth for a perspective running from 1 to max_distance. d = 1
  // gives 0 and d = max_distance gives 1. With max_distance 1000, d = 10 gives 9000 / 9990, about
  // 0.901. Splits outside that range are clamped.
  const auto ndc_depth = [&](float d) {
    return std::clamp((d - 1.0f) * max_distance / (d * (max_distance - 1.0f)), 0.0f, 1.0f);
  };
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  // The eight corners of the frustum slice are NDC x and y at plus and minus 1 at both slice
  // depths. Each is unprojected to world by dividing by w, then bounded in light space.
  for (float z : {ndc_depth(near), ndc_depth(far)})
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) {
        float w = 1.0f;
        const Vec3 world = camera::vdiv(transform_point(inverse_camera, {x, y, z}, &w), w);
        const Vec3 l = transform_point(light_view, world);
        lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
        hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
      }
  lo.x -= 0.01f, lo.y -= 0.01f, hi.x += 0.01f, hi.y += 0.01f;
  const float size = static_cast<float>(map_size);
  // One shadow-map texel's width in light-space units, taken from the unpadded x span.
  const float texel = (hi.x - lo.x) / size;
  // Stabilising snaps lo to whole texels and keeps the box exactly map_size texels wide. As the
  // camera moves, the box then shifts in texel steps rather than by sub-texel amounts.
  if (stabilize) {
    lo.x = std::floor(lo.x / texel) * texel;
    lo.y = std::floor(lo.y / texel) * texel;
    hi.x = lo.x + size * texel;
    hi.y = lo.y + size * texel;
  }
  // The lateral pad is half the span but never under 250. A 300-unit span still gets 250 on each
  // side; a 2000-unit span gets 1000.
  const float pad = std::max(std::fabs(hi.x - lo.x), kCascadeMinLateralSpan) * 0.5f;
  // Depths are negated for the orthographic call, so zn (from hi.z) sets the near side and zf
  // (from lo.z) the far side. With lo.z = -800 and hi.z = -200 the span is about 600, depth_pad
  // becomes 2000, and the range runs from about -1800 to 2800.
  const float zn = hi.z + 0.01f, zf = lo.z - 0.01f;
  const float depth_pad = std::max(std::fabs(zn - zf), kCascadeMinDepthSpan) * 2.0f;
  shadows::ShadowCascade c;
  c.light_projection = camera::orthographic(lo.x - pad, hi.x + pad, lo.y - pad, hi.y + pad, -zn - depth_pad,
                                            depth_pad - zf, camera::ClipSpace::Wgpu);
  c.light_view_proj = camera::mat4_mul(c.light_projection, light_view);
  c.near_distance = near;
  c.far_distance = far;
  // texel_size is the pre-padding texel, not the padded box divided by map_size.
  c.texel_size = texel;
  c.padding = 0.0f;
  return c;
}

// w is the larger extent. The half-width 0.75 w exceeds the 0.707 w half-diagonal of a w by w
// footprint, and the eye sits 2 w from the centre. For extents 4000 by 2000: w = 4000, the eye is
// 8000 away, the box is plus or minus 3000, and depth runs 0.1 to 20000.
Mat4 terrain_light_matrix(float extent_x, float extent_z, float zscale, float h_range, const Vec3& towards_sun) {
  const float w = std::max(extent_x, extent_z);
  const Vec3 centre{extent_x / 2.0f, zscale * h_range / 2.0f, extent_z / 2.0f};
  const Vec3 eye{centre.x + 2.0f * w * towards_sun.x, centre.y + 2.0f * w * towards_sun.y,
                 centre.z + 2.0f * w * towards_sun.z};
  // Pole-safe: a sun straight overhead would make a plain look-at NaN.
  const Mat4 view = camera::view_matrix_look_at_pole_safe(eye, centre, {0.0f, 1.0f, 0.0f});
  const Mat4 projection =
      camera::orthographic(-0.75f * w, 0.75f * w, -0.75f * w, 0.75f * w, 0.1f, 5.0f * w, camera::ClipSpace::Wgpu);
  return camera::mat4_mul(projection, view);
}

Result<void, std::string> fill_cascades(shadows::CsmUniforms& block, const shadows::CsmConfig& config,
                                        const Mat4& camera_view_proj, const Vec3& towards_sun,
                                        const Mat4& terrain_light) {
  // Both checks come before any write to block, so a failing call leaves it untouched.
  const uint32_t n = config.cascade_count;
  if (n > block.cascades.size()) return "cascade count " + std::to_string(n) + " exceeds 4";
  const float far = config.max_shadow_distance;
  std::vector<float> splits = config.cascade_splits;
  // An empty configured list means generated splits. A given list must hold n + 1 entries, with
  // cascade i spanning splits[i] to splits[i + 1].
  if (splits.empty()) splits = cascade_splits(n, far);
  if (splits.size() < size_t{n} + 1) return std::string("explicit cascade split list shorter than cascade count + 1");

  block.technique_reserved[0] = 1.0f;
  // The direction the light travels, with w = 0 marking a direction.
  block.light_direction = {-towards_sun.x, -towards_sun.y, -towards_sun.z, 0.0f};
  block.light_view = cascade_light_view(towards_sun);
  // Inverting the camera's view-projection lets fit_cascade turn NDC corners back into world
  // points.
  const Mat4 inverse_camera = mat4_inverse(camera_view_proj);
  for (uint32_t i = 0; i < n; ++i)
    block.cascades[i] = fit_cascade(inverse_camera, block.light_view, splits[i], splits[i + 1], far,
                                    config.shadow_map_size, config.stabilize_cascades);
  block.cascade_count = n;
  block.shadow_map_size = static_cast<float>(config.shadow_map_size);
  block.pcf_kernel_size = config.pcf_kernel_size;
  block.depth_bias = config.depth_bias;
  block.slope_bias = config.slope_bias;
  block.peter_panning_offset = config.peter_panning_offset;
  block.evsm_positive_exp = config.evsm_positive_exponent;
  block.evsm_negative_exp = config.evsm_negative_exponent;
  block.debug_mode = config.debug_mode;
  block.cascade_blend_range = config.cascade_blend_fraction;
  // The depth passes draw the whole terrain with one matrix; the receivers
  // must project with the same one.
  for (uint32_t i = 0; i < n; ++i) block.cascades[i].light_view_proj = terrain_light;
  return {};
}

}  // namespace mervane::viewer::terrain_scene
