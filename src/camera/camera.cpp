/*
 * Builds and validates camera matrices. Each check_* returns the text of its failure or nothing,
 * and validate_camera_look_at chains them in a fixed order so that only the first failing rule is
 * reported. View matrices all come from view_matrix_look_to, which the look-at variants feed with
 * a direction. Projections are built for -1..1 depth and pass through to_clip_space to reach the
 * 0..1 depth of the default clip space.
 */
#include "camera/camera.hpp"

#include <cmath>

namespace mervane::camera {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v / |v|, or zero when the reciprocal length is not a finite positive number
// (zero vector, squared length underflowing to 0 or overflowing to inf).
Vec3 normalize_or_zero(const Vec3& v) {
  // Testing the reciprocal instead of the length catches a zero vector (rcp = inf) and NaN
  // components with one negated comparison.
  const float rcp = 1.0f / std::sqrt(vdot(v, v));
  if (!(std::isfinite(rcp) && rcp > 0.0f)) return {};
  return vscale(v, rcp);
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Row 2 of a "gl" projection becomes 0.5 * row 2 + 0.5 * row 3.
Mat4 to_clip_space(const Mat4& gl, ClipSpace clip) {
  if (clip == ClipSpace::Gl) return gl;
  // New clip z is 0.5 z + 0.5 w, so z/w = -1 maps to 0 and +1 maps to 1.
  Mat4 remap = mat4_identity();
  at(remap, 2, 2) = 0.5f;
  at(remap, 2, 3) = 0.5f;
  return mat4_mul(remap, gl);
}

}  // namespace

CheckError check_finite_vectors(const Vec3& eye, const Vec3& target, const Vec3& up) {
  if (finite(eye) && finite(target) && finite(up)) return {};
  return "eye/target/up components must be finite";
}

CheckError check_up_not_colinear(const Vec3& eye, const Vec3& target, const Vec3& up) {
  // Both vectors are unit length before the cross product, so the 1e-6 bound on |d x u|^2 is a
  // bound on sin^2 of their angle (about 0.057 degrees). A zero direction or zero up becomes the
  // zero vector and fails the same test.
  const Vec3 d = normalize_or_zero(vsub(target, eye));
  const Vec3 u = normalize_or_zero(up);
  const Vec3 c = vcross(d, u);
  if (vdot(c, c) < 1e-6f) return "up vector must not be colinear with view direction";
  return {};
}

CheckError check_fovy(float fovy_deg) {
  if (std::isfinite(fovy_deg) && fovy_deg > 0.0f && fovy_deg < 180.0f) return {};
  return "fovy_deg must be finite and in (0, 180)";
}

CheckError check_aspect(float aspect) {
  if (positive(aspect)) return {};
  return "aspect must be finite and > 0";
}

CheckError check_znear(float znear) {
  if (positive(znear)) return {};
  return "znear must be finite and > 0";
}

CheckError check_zfar(float zfar, float znear) {
  if (std::isfinite(zfar) && zfar > znear) return {};
  return "zfar must be finite and > znear";
}

CheckError check_left_right(float left, float right) {
  if (std::isfinite(left) && std::isfinite(right) && left < right) return {};
  return "left must be finite and < right";
}

CheckError check_bottom_top(float bottom, float top) {
  if (std::isfinite(bottom) && std::isfinite(top) && bottom < top) return {};
  return "bottom must be finite and < top";
}

std::optional<ClipSpace> parse_clip_space(std::string_view name) {
  if (name == kDefaultClipSpaceName) return ClipSpace::Wgpu;
  if (name == "gl") return ClipSpace::Gl;
  return std::nullopt;
}

std::string clip_space_error() {
  return "clip_space must be '" + std::string(kDefaultClipSpaceName) + "' or 'gl'";
}

CheckError validate_camera_look_at(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                   float znear, float zfar) {
  // The colinearity test comes after the finiteness test, so it only ever sees finite vectors; the
  // first error returned wins.
  if (auto e = check_finite_vectors(eye, target, up)) return e;
  if (auto e = check_up_not_colinear(eye, target, up)) return e;
  if (auto e = check_fovy(fovy_deg)) return e;
  if (auto e = check_znear(znear)) return e;
  return check_zfar(zfar, znear);
}

Mat4 view_matrix_look_to(const Vec3& eye, const Vec3& dir, const Vec3& up) {
  // s, u and f form an orthonormal right/up/forward basis. Row 2 holds -f so the camera looks down
  // -Z, and the last column is each basis vector dotted with -eye. A zero dir, or an up parallel
  // to dir, makes s non-finite.
  const Vec3 f = vnormalize(dir);
  const Vec3 s = vnormalize(vcross(f, up));
  const Vec3 u = vcross(s, f);
  Mat4 m = mat4_identity();
  const float rows[3][4] = {{s.x, s.y, s.z, -vdot(s, eye)},
                            {u.x, u.y, u.z, -vdot(u, eye)},
                            {-f.x, -f.y, -f.z, vdot(f, eye)}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) at(m, r, c) = rows[r][c];
  return m;
}

Mat4 view_matrix_look_at(const Vec3& eye, const Vec3& target, const Vec3& up) {
  return view_matrix_look_to(eye, vsub(target, eye), up);
}

Mat4 view_matrix_look_at_pole_safe(const Vec3& eye, const Vec3& target, const Vec3& up) {
  const Vec3 dir = vsub(target, eye);
  const float len = vlength(dir);
  const float up_len = vlength(up);
  // A zero direction or zero up, or a NaN length since the comparison is negated, falls back to
  // looking down -Z with Y up.
  if (!(len > 0.0f) || !(up_len > 0.0f)) return view_matrix_look_to(eye, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
  const Vec3 f = vdiv(dir, len);
  const Vec3 u = vdiv(up, up_len);
  // For unit vectors |f x u| is the sine of their angle, so above 1e-4 (about 0.0057 degrees) the
  // ordinary construction is well defined.
  if (vlength(vcross(f, u)) > 1e-4f) return view_matrix_look_to(eye, dir, up);
  // Looking along up: take a world axis across f, signed so that a camera
  // looking down along -up keeps +X to the right (up along Y or Z: north up
  // for a Z-up map seen from straight above).
  Vec3 axis{0.0f, 0.0f, 1.0f};
  // When the view runs mostly along Z, Z cannot stand in for up, so -Y is used. Example: up
  // (0,0,1) looking straight down gives f·u = -1, sign -1 and substitute up (0,1,0); then s = f x
  // up = (1,0,0), so +X is to the right.
  if (std::fabs(f.z) > 0.9f) axis = {0.0f, -1.0f, 0.0f};
  const float sign = vdot(f, u) < 0.0f ? -1.0f : 1.0f;
  return view_matrix_look_to(eye, dir, vscale(axis, sign));
}

Mat4 perspective(float fovy_deg, float aspect, float znear, float zfar, ClipSpace clip) {
  // f is the cotangent of half the vertical field of view; fovy 90 gives t = 1 and f = 1.
  const float t = std::tan(fovy_deg * kDegToRad * 0.5f);
  const float f = 1.0f / t;
  // k = 1/(znear - zfar) is negative for valid input. Row 2 then maps view z = -znear to clip -1
  // and z = -zfar to +1 once divided by w = -z.
  const float k = 1.0f / (znear - zfar);
  Mat4 m{};
  at(m, 0, 0) = f / aspect;
  at(m, 1, 1) = f;
  at(m, 2, 2) = (znear + zfar) * k;
  at(m, 2, 3) = (znear + znear) * zfar * k;
  at(m, 3, 2) = -1.0f;
  return to_clip_space(m, clip);
}

Mat4 orthographic(float left, float right, float bottom, float top, float znear, float zfar, ClipSpace clip) {
  Mat4 m = mat4_identity();
  // Each axis maps to -1..1: left..right on x, bottom..top on y, and view z from -znear to -zfar
  // on z.
  at(m, 0, 0) = 2.0f / (right - left);
  at(m, 0, 3) = -(left + right) / (right - left);
  at(m, 1, 1) = 2.0f / (top - bottom);
  at(m, 1, 3) = -(bottom + top) / (top - bottom);
  at(m, 2, 2) = -2.0f / (zfar - znear);
  at(m, 2, 3) = -(znear + zfar) / (zfar - znear);
  return to_clip_space(m, clip);
}

}  // namespace mervane::camera
