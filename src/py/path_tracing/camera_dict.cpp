/*
 * Reads a camera mapping into a TracerCamera and turns it into the path tracer's uniform block.
 * origin and look_at must be present; up and fov_y fall back to defaults, and aspect defaults to
 * width / height. Each value read is checked finite, except that exposure either takes a lower
 * floor or must be finite, depending on the caller. tracer_uniforms then derives the right, up and
 * forward basis from origin, look_at and up.
 */
#include "py/path_tracing/camera_dict.hpp"

#include <cmath>

#include "path_tracing/camera.hpp"
#include "py/convert.hpp"

namespace mervane::py {
namespace {

// Null when the key is missing or the lookup fails, with the Python error left set for the caller
// to clear or report.
PyRef item(PyObject* cam, const char* key) { return PyRef::steal(PyMapping_GetItemString(cam, key)); }

Vec3f required_vec3(PyObject* cam, const char* key) {
  PyRef v = check(PyMapping_GetItemString(cam, key));
  return vec3_tuple(v.get());
}

// A missing key and an unreadable value both clear the error and yield the fallback, so up="x"
// silently keeps the default up.
Vec3f optional_vec3(PyObject* cam, const char* key, Vec3f fallback) {
  PyRef v = item(cam, key);
  if (!v) {
    PyErr_Clear();
    return fallback;
  }
  try {
    return vec3_tuple(v.get());
  } catch (const PyErrorSet&) {
    PyErr_Clear();
    return fallback;
  }
}

}  // namespace

// NaN becomes lo and +inf raises. Every other value, including values below lo and -inf, is
// returned unchanged.
float at_least(float v, float lo, const char* name) {
  if (std::isnan(v)) return lo;
  if (std::isinf(v) && v > 0.0f) raise_not_finite(name, v);
  return v;
}

void require_finite(const Vec3f& v, const char* name) {
  for (float x : {v.x, v.y, v.z}) require_finite(x, name);
}

Vec3f vec3_tuple(PyObject* o) {
  const auto v = extract_vec3_tuple(o);
  return {v[0], v[1], v[2]};
}

Vec3f vec3_tuple_arg(Arg a) {
  try {
    return vec3_tuple(a.object);
  } catch (const PyErrorSet&) {
    wrap_argument_error(a.name);
    throw;
  }
}

TracerCamera read_tracer_camera(PyObject* cam, uint32_t width, uint32_t height, std::optional<float> exposure_floor) {
  TracerCamera c;
  c.origin = required_vec3(cam, "origin");
  c.look_at = required_vec3(cam, "look_at");
  c.up = optional_vec3(cam, "up", c.up);
  c.fov_y = extract_f32_or_none(item(cam, "fov_y")).value_or(kDefaultFovY);
  require_finite(c.origin, "origin");
  require_finite(c.look_at, "look_at");
  require_finite(c.up, "up");
  require_finite(c.fov_y, "fov_y");
  // The default of an empty image is not finite; only a given aspect is checked.
  const std::optional<float> aspect = extract_f32_or_none(item(cam, "aspect"));
  if (aspect) require_finite(*aspect, "aspect");
  // For example, 1920 x 1080 with no aspect key gives about 1.778.
  c.aspect = aspect.value_or(static_cast<float>(width) / static_cast<float>(height));
  c.exposure = extract_f32_or_none(item(cam, "exposure")).value_or(1.0f);
  // With a floor, NaN exposure becomes the floor; without one, any non-finite exposure is an
  // error.
  if (exposure_floor)
    c.exposure = at_least(c.exposure, *exposure_floor, "exposure");
  else
    require_finite(c.exposure, "exposure");
  return c;
}

path_tracing::Uniforms tracer_uniforms(const TracerCamera& camera, uint32_t width, uint32_t height) {
  const path_tracing::CameraBasis basis = path_tracing::camera_basis(camera.origin, camera.look_at, camera.up);
  path_tracing::Uniforms u;
  u.width = width;
  u.height = height;
  u.cam_origin = camera.origin;
  u.cam_fov_y = camera.fov_y;
  u.cam_right = basis.right;
  u.cam_aspect = camera.aspect;
  u.cam_up = basis.up;
  u.cam_exposure = camera.exposure;
  u.cam_forward = basis.forward;
  return u;
}

}  // namespace mervane::py
