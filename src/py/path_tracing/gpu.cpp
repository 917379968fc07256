// _pt_render_gpu: spheres over a ground plane, one deterministic sample per
// pixel on the GPU.
#include <vector>

#include "path_tracing/compute.hpp"
#include "py/path_tracing/camera_dict.hpp"
#include "py/path_tracing/render_guard.hpp"
#include "py/registry.hpp"
#include "util/finite.hpp"

namespace mervane::py {
namespace {

using path_tracing::SphereMat;

// The dict's value under `key`, held while it is converted: a conversion
// may run Python code that replaces it in the dict.
PyRef value(PyObject* item, const char* key) { return PyRef::borrow(PyDict_GetItemString(item, key)); }

// The sphere kernel's tone map takes the exposure as max(exposure, this).
constexpr float kMinExposure = 0.0001f;

// Keys are looked up in the order center, radius, albedo, metallic,
// roughness, emissive, ior, ax, ay; the first failure ends the call.
SphereMat read_sphere(PyObject* item) {
  if (!PyDict_Check(item)) raise_value_error("scene items must be dicts");
  SphereMat s;
  PyRef center = value(item, "center");
  if (!center) raise_value_error("sphere missing 'center'");
  s.center = vec3_tuple(center.get());
  PyRef radius = value(item, "radius");
  if (!radius) raise_value_error("sphere missing 'radius'");
  s.radius = from_py<float>(radius.get());
  if (PyRef v = value(item, "albedo")) s.albedo = vec3_tuple(v.get());
  if (PyRef v = value(item, "metallic")) s.metallic = from_py<float>(v.get());
  if (PyRef v = value(item, "roughness")) s.roughness = from_py<float>(v.get());
  if (PyRef v = value(item, "emissive")) s.emissive = vec3_tuple(v.get());
  if (PyRef v = value(item, "ior")) s.ior = from_py<float>(v.get());
  if (PyRef v = value(item, "ax")) s.ax = from_py<float>(v.get());
  if (PyRef v = value(item, "ay")) s.ay = from_py<float>(v.get());
  // Every value finite, or taken by the kernel's clamp: max(albedo, 0),
  // max(emissive, 0), clamp(metallic and roughness, 0, 1), max(ax and ay,
  // 0.002), with NaN at the lower bound.
  require_finite(s.center, "center");
  require_finite(s.radius, "radius");
  require_finite(s.ior, "ior");
  for (float* c : {&s.albedo.x, &s.albedo.y, &s.albedo.z}) *c = at_least(*c, 0.0f, "albedo");
  for (float* c : {&s.emissive.x, &s.emissive.y, &s.emissive.z}) *c = at_least(*c, 0.0f, "emissive");
  s.metallic = clamp_or_low(s.metallic, 0.0f, 1.0f);
  s.roughness = clamp_or_low(s.roughness, 0.0f, 1.0f);
  s.ax = at_least(s.ax, 0.002f, "ax");
  s.ay = at_least(s.ay, 0.002f, "ay");
  return s;
}

}  // namespace

MERVANE_FUNCTION(_pt_render_gpu, "(width, height, scene, cam, seed, _frames)",
                 "Path-trace spheres over a ground plane on the GPU; returns a (height, width, 4) uint8 array.") {
  // The numbers first, then the scene list, then its items.
  const auto width = arg<uint32_t>(a[0]);
  const auto height = arg<uint32_t>(a[1]);
  const auto seed = arg<uint32_t>(a[4]);
  arg<uint32_t>(a[5]);  // validated, not used
  const auto items = arg<std::vector<PyRef>>(a[2]);
  PyObject* cam = a[3].object;

  std::vector<SphereMat> spheres;
  spheres.reserve(items.size());
  for (const PyRef& item : items) spheres.push_back(read_sphere(item.get()));

  const TracerCamera camera = read_tracer_camera(cam, width, height, kMinExposure);
  path_tracing::Uniforms u = tracer_uniforms(camera, width, height);
  u.seed_hi = seed;

  return render_or_fallback("_pt_render_gpu", width, height, [&](const GpuContext& ctx) {
    return path_tracing::trace_spheres_gpu(ctx, u, spheres, width, height);
  });
}

}  // namespace mervane::py
