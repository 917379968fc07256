/*
 * Fits four shadow cascades around the viewer camera for one fixed directional light. The split
 * distances blend logarithmic and uniform spacing. Each cascade's frustum slice, from the first
 * split out to its own far split, is bounded in a basis built from the light direction and snapped
 * to texel steps. That box becomes an orthographic projection whose depth spans it. The cascades
 * and fixed filter and bias settings fill one ViewerCsmUniforms block.
 */
#include "viewer/main_loop/cascades.hpp"

#include <algorithm>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"

namespace mervane::viewer {
namespace {

using camera::vadd;
using camera::vcross;
using camera::vdot;
using camera::vnormalize;
using camera::vscale;

constexpr float kLambda = 0.5f;
constexpr float kSize = static_cast<float>(kViewerShadowMapSize);

}  // namespace

std::array<float, 3> viewer_light_direction() {
  const Vec3 d = vnormalize({0.0f, -1.0f, 0.3f});
  return {d.x, d.y, d.z};
}

std::array<float, kViewerCascadeCount + 1> viewer_cascade_splits(float znear, float zfar) {
  // The range the projection's depth terms give, P32 / (P22 - 1) to
  // P32 / (P22 + 1), in closed form: P22 + 1 cancels to a few digits in f32.
  const float z_start = znear * zfar / (2.0f * zfar - znear);
  // With znear 0.1 and zfar 1000, z_start is 100 / 1999.9, about 0.05.
  const float z_end = zfar;
  std::array<float, kViewerCascadeCount + 1> s{};
  s[0] = z_start;
  for (uint32_t i = 1; i <= kViewerCascadeCount; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kViewerCascadeCount);
    // With z_start 1, z_end 100 and t 0.5: the logarithmic split is 10, the uniform split is 50.5,
    // and the 0.5 blend gives 30.25.
    s[i] = kLambda * z_start * std::pow(z_end / z_start, t) + (1.0f - kLambda) * (z_start + (z_end - z_start) * t);
  }
  return s;
}

CascadeBounds snap_cascade_bounds(float min_x, float max_x, float min_y, float max_y) {
  const float pad = 0.05f * std::max(max_x - min_x, max_y - min_y);
  // The step comes from the padded width alone and serves both axes. Snapping outwards to its
  // multiples means the box edges move only in whole texels as the camera moves.
  const float step = (max_x - min_x + 2.0f * pad) / kSize;
  return {std::floor((min_x - pad) / step) * step, std::ceil((max_x + pad) / step) * step,
          std::floor((min_y - pad) / step) * step, std::ceil((max_y + pad) / step) * step, step};
}

ViewerCsmUniforms fit_viewer_cascades(const CascadeCamera& cam, uint32_t debug_mode) {
  const auto splits = viewer_cascade_splits(cam.znear, cam.zfar);
  const float half_angle = cam.fov_deg * camera::kDegToRad * 0.5f;

  // The camera frame from the view matrix: its rows are right, up, -forward.
  const Mat4 inv = mat4_inverse(cam.view);
  const Vec3 eye{inv[12], inv[13], inv[14]};
  const Vec3 right = vnormalize({cam.view[0], cam.view[4], cam.view[8]});
  const Vec3 up = vnormalize({cam.view[1], cam.view[5], cam.view[9]});
  const Vec3 forward = vnormalize({-cam.view[2], -cam.view[6], -cam.view[10]});

  const auto dir = viewer_light_direction();
  const Vec3 f = vnormalize({dir[0], dir[1], dir[2]});
  // When the light is nearly vertical, crossing it with y would give a near-zero vector, so x is
  // used as the reference instead.
  const Vec3 ref = std::fabs(f.y) > 0.99f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  const Vec3 s = vnormalize(vcross(f, ref));
  const Vec3 u = vnormalize(vcross(s, f));

  ViewerCsmUniforms out;
  out.light_direction = {dir[0], dir[1], dir[2], 0.0f};
  out.light_view = camera::view_matrix_look_at({0, 0, 0}, f, u);
  for (uint32_t j = 0; j < kViewerCascadeCount; ++j) {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    // Only the plane at splits[0] and the cascade's far plane are sampled, so every cascade starts
    // at the camera and cascade j contains all earlier ones.
    for (const float d : {splits[0], splits[j + 1]}) {
      const Vec3 c = vadd(eye, vscale(forward, d));
      const float hh = std::tan(half_angle) * d;
      const float hw = cam.aspect * hh;
      for (const float sy : {-1.0f, 1.0f}) {
        for (const float sx : {-1.0f, 1.0f}) {
          const Vec3 p = vadd(c, vadd(vscale(up, sy * hh), vscale(right, sx * hw)));
          const float l[3] = {vdot(p, s), vdot(p, u), vdot(p, f)};
          for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], l[k]), hi[k] = std::max(hi[k], l[k]);
        }
      }
    }
    const CascadeBounds b = snap_cascade_bounds(lo[0], hi[0], lo[1], hi[1]);
    // The near face is moved a further 10 % of the depth range towards the light, so geometry just
    // in front of the slice along the light still lands in the map.
    const float zpad = 0.1f * (hi[2] - lo[2]);

    // Depth is measured from the light's eye at -(max_z + 100) F, so the box
    // [min_z - zpad, max_z] along F lies at distances zn..zf from it.
    const float eye_offset = hi[2] + 100.0f;
    const float zn = lo[2] - zpad + eye_offset;
    const float zf = hi[2] + eye_offset;
    Mat4 proj{};
    // Column-major orthographic matrix with the translation in elements 12 to 14. It maps
    // left..right and bottom..top to -1..1. With view-space z equal to minus the distance, depth
    // maps zn to 0 and zf to 1.
    proj[0] = 2.0f / (b.right - b.left);
    proj[5] = 2.0f / (b.top - b.bottom);
    proj[10] = 1.0f / (zn - zf);
    proj[12] = -(b.right + b.left) / (b.right - b.left);
    proj[13] = -(b.top + b.bottom) / (b.top - b.bottom);
    proj[14] = zn / (zn - zf);
    proj[15] = 1.0f;
    const Vec3 light_eye = vscale(f, -eye_offset);
    const Mat4 view = camera::view_matrix_look_at(light_eye, vadd(light_eye, f), u);

    FogShadowCascade& rec = out.cascades[j];
    rec.light_projection = camera::mat4_mul(proj, view);
    rec.far_distance = splits[j + 1];
    rec.near_distance = splits[j];
    rec.texel_size = (b.right - b.left) / kSize;
  }
  out.cascade_count = kViewerCascadeCount;
  out.pcf_kernel_size = 3;
  out.depth_bias = 0.0001f;
  out.slope_bias = 0.001f;
  out.shadow_map_size = kSize;
  out.debug_mode = debug_mode;
  out.evsm_positive_exp = 40.0f;
  out.evsm_negative_exp = 5.0f;
  out.peter_panning_offset = 0.001f;
  out.depth_clip_factor = 1.0f;
  out.technique = 1;
  return out;
}

}  // namespace mervane::viewer
