/*
 * Packs the fog's uniform blocks from the viewer's settings, clamping each user value again with
 * clamp_or_zero and filling the other fields with fixed constants; pack_fog_camera also derives
 * the inverses, the view-projection and the eye position.
 */
#include "viewer/main_loop/geometry/fog_params.hpp"

#include <algorithm>
#include <cmath>

#include "camera/matrix.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {
namespace {

// Clamp to [lo, hi]; a NaN gives 0, which lies in every range used here.
float clamp_or_zero(float x, float lo, float hi) { return std::isnan(x) ? 0.0f : std::clamp(x, lo, hi); }

}  // namespace

// Half resolution halves the count but keeps at least 16 (64 gives 32, 20 gives 16); full
// resolution keeps at least 1 (0 gives 1).
uint32_t fog_march_steps(uint32_t steps, bool half_res) {
  return half_res ? std::max(steps / 2, 16u) : std::max(steps, 1u);
}

VolumetricParams pack_volumetric_params(const Viewer& v, const Mat4& view, float sun_intensity) {
  VolumetricParams p;
  p.density = clamp_or_zero(v.fog_density, 0.0f, INFINITY);
  p.height_falloff = 0.1f;
  p.phase_g = clamp_or_zero(v.fog_g, -0.999f, 0.999f);
  p.max_steps = fog_march_steps(v.fog_steps, v.fog_half_res);
  p.start_distance = 0.1f;
  p.max_distance = v.config.zfar;
  p.scattering_color = {1.0f, 1.0f, 1.0f};
  p.absorption = 1.0f;
  // A direction fixed to the camera: up, to the right and ahead.
  const Mat4 inv = mat4_inverse(view);
  const Vec3 d{inv[0] * 0.3f + inv[4] * 0.6f - inv[8], inv[1] * 0.3f + inv[5] * 0.6f - inv[9],
               inv[2] * 0.3f + inv[6] * 0.6f - inv[10]};
  const Vec3 n = camera::vnormalize(d);
  p.sun_direction = {n.x, n.y, n.z};
  p.sun_intensity = clamp_or_zero(sun_intensity, 0.0f, INFINITY);
  p.ambient_color = {0.2f, 0.25f, 0.3f};
  p.temporal_alpha = clamp_or_zero(v.fog_temporal_alpha, 0.0f, 0.9f);
  p.use_shadows = v.fog_shadow ? 1u : 0u;
  p.jitter_strength = 0.8f;
  p.frame_index = v.fog_frame_index;
  return p;
}

FogCameraUniforms pack_fog_camera(const Mat4& view, const Mat4& proj, float znear, float zfar) {
  FogCameraUniforms c;
  c.view = view;
  c.proj = proj;
  c.inv_view = mat4_inverse(view);
  c.inv_proj = mat4_inverse(proj);
  c.view_proj = camera::mat4_mul(proj, view);
  // The inverse view's translation column is the camera's world position.
  c.eye_position = {c.inv_view[12], c.inv_view[13], c.inv_view[14]};
  c.near_plane = znear;
  c.far_plane = zfar;
  return c;
}

UpsampleParams pack_upsample_params(const Viewer& v) {
  return {.sigma = clamp_or_zero(v.fog_upsample_sigma, 0.0f, INFINITY), .use_bilateral = v.fog_edges ? 1u : 0u};
}

}  // namespace mervane::viewer
