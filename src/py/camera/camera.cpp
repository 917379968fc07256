// camera_look_at, camera_perspective, camera_orthographic, camera_view_proj.
#include <optional>
#include <string>

#include "camera/camera.hpp"
#include "py/camera/checks.hpp"
#include "py/camera/mat4_numpy.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using camera::ClipSpace;

// The clip space of an optional name: the check runs where the caller's
// order puts it, after the numeric checks.
ClipSpace clip_space_or_raise(const std::optional<std::string>& name) {
  // An absent or None clip_space yields Wgpu directly. The 'wgpu' in the signature text is never
  // parsed.
  if (!name) return ClipSpace::Wgpu;
  auto clip = camera::parse_clip_space(*name);
  // An unknown name raises RuntimeError, not ValueError, with the text from clip_space_error.
  if (!clip) raise_runtime_error(camera::clip_space_error());
  return *clip;
}

}  // namespace

MERVANE_FUNCTION(camera_look_at, "(eye, target, up)",
                 "Compute view matrix using right-handed, Y-up, -Z forward convention") {
  // All three vectors convert before any check, so a conversion error is reported ahead of a
  // non-finite or colinear vector.
  const Vec3 eye = vec3_arg(a[0]), target = vec3_arg(a[1]), up = vec3_arg(a[2]);
  raise_if(camera::check_finite_vectors(eye, target, up));
  // The colinearity check runs only after every component has passed the finite check.
  raise_if(camera::check_up_not_colinear(eye, target, up));
  return mat4_to_numpy(camera::view_matrix_look_at(eye, target, up));
}

MERVANE_FUNCTION(camera_perspective, "(fovy_deg, aspect, znear, zfar, clip_space='wgpu')",
                 "Compute perspective projection matrix") {
  const float fovy = arg<float>(a[0]), aspect = arg<float>(a[1]);
  const float znear = arg<float>(a[2]), zfar = arg<float>(a[3]);
  // Every argument converts first. The checks then run fovy, aspect, znear, zfar and then clip
  // space, and the first failure raises. A bad fovy together with an unknown clip name reports the
  // fovy.
  const auto clip_name = arg_or<std::optional<std::string>>(a[4], std::nullopt);
  raise_if(camera::check_fovy(fovy));
  raise_if(camera::check_aspect(aspect));
  raise_if(camera::check_znear(znear));
  // zfar is checked against znear, so znear's own check has to come first.
  raise_if(camera::check_zfar(zfar, znear));
  const ClipSpace clip = clip_space_or_raise(clip_name);
  return mat4_to_numpy(camera::perspective(fovy, aspect, znear, zfar, clip));
}

MERVANE_FUNCTION(camera_orthographic, "(left, right, bottom, top, znear, zfar, clip_space='wgpu')",
                 "Compute orthographic projection matrix") {
  const float left = arg<float>(a[0]), right = arg<float>(a[1]);
  const float bottom = arg<float>(a[2]), top = arg<float>(a[3]);
  const float znear = arg<float>(a[4]), zfar = arg<float>(a[5]);
  const auto clip_name = arg_or<std::optional<std::string>>(a[6], std::nullopt);
  // Left/right comes first, then bottom/top, then the depth pair, with the clip name last.
  raise_if(camera::check_left_right(left, right));
  raise_if(camera::check_bottom_top(bottom, top));
  raise_if(camera::check_znear(znear));
  raise_if(camera::check_zfar(zfar, znear));
  const ClipSpace clip = clip_space_or_raise(clip_name);
  return mat4_to_numpy(camera::orthographic(left, right, bottom, top, znear, zfar, clip));
}

MERVANE_FUNCTION(camera_view_proj, "(eye, target, up, fovy_deg, aspect, znear, zfar, clip_space='wgpu')",
                 "Compute combined view-projection matrix") {
  const Vec3 eye = vec3_arg(a[0]), target = vec3_arg(a[1]), up = vec3_arg(a[2]);
  const float fovy = arg<float>(a[3]), aspect = arg<float>(a[4]);
  const float znear = arg<float>(a[5]), zfar = arg<float>(a[6]);
  const auto clip_name = arg_or<std::optional<std::string>>(a[7], std::nullopt);
  // These are the checks of camera_look_at followed by those of camera_perspective, in the same
  // order, so both functions reject the same inputs with the same messages.
  raise_if(camera::check_finite_vectors(eye, target, up));
  raise_if(camera::check_up_not_colinear(eye, target, up));
  raise_if(camera::check_fovy(fovy));
  raise_if(camera::check_aspect(aspect));
  raise_if(camera::check_znear(znear));
  raise_if(camera::check_zfar(zfar, znear));
  const ClipSpace clip = clip_space_or_raise(clip_name);
  const Mat4 view = camera::view_matrix_look_at(eye, target, up);
  const Mat4 proj = camera::perspective(fovy, aspect, znear, zfar, clip);
  // The operands are passed as proj first, then view, and the single product comes back as a numpy
  // matrix.
  return mat4_to_numpy(camera::mat4_mul(proj, view));
}

}  // namespace mervane::py
