// Scene image-based lighting: the Scene's IblRenderer made, fed an
// environment, regenerated and described, and two small analytic formulas.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gpu/error_scope.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl/precompute.hpp"
#include "lighting/ibl/renderer.hpp"
#include "lighting/ibl/resources.hpp"
#include "py/scene/scene_object.hpp"

namespace mervane::py {
namespace {

using ibl::IblQuality;
using ibl::IblRenderer;

// The match is exact and case-sensitive, and a name's position becomes the enum value: "low" gives
// 0 and "ultra" gives 3. The cast therefore relies on IblQuality keeping that order. An unmatched
// name falls through to the ValueError.
IblQuality quality_of(const std::string& name) {
  constexpr const char* kNames[] = {"low", "medium", "high", "ultra"};
  for (uint8_t i = 0; i < 4; ++i)
    if (name == kNames[i]) return static_cast<IblQuality>(i);
  raise_value_error("Quality must be one of: 'low', 'medium', 'high', 'ultra'");
}

// The same guard as for the other features. Every query, including test_ibl_material and
// sample_brdf_lut, raises here if IBL is not enabled.
IblRenderer& ibl_of(scene::Scene& s) {
  if (!s.slots.ibl) raise_runtime_error("IBL not enabled. Call enable_ibl() first.");
  return *s.slots.ibl;
}

// Runs one step of the renderer in an error scope; its message, or the GPU
// error caught, is raised as RuntimeError.
template <class Step>
void run(scene::Scene& s, Step&& step) {
  // The scope is finished before either raise, so it is closed on both paths. A failed status
  // takes precedence over a caught GPU error when both occur.
  gpu::ErrorScope scope(s.device.get());
  const ibl::Status status = step();
  const auto caught = scope.finish();
  if (!status) raise_runtime_error(status.error());
  if (caught) raise_runtime_error(caught->message);
}

// A missing or None quality means Medium. The name is checked before any GPU work starts.
PyObject* enable_ibl(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto name = arg_or<std::optional<std::string>>(a[0], std::nullopt);
  const IblQuality quality = name ? quality_of(*name) : IblQuality::Medium;
  scene::Scene& s = *me->native;
  std::optional<IblRenderer> made;
  // If creation fails, the error is returned before made is filled. run() then raises, so the
  // dereference below is only reached when made holds a renderer whose resources were ensured
  // without error.
  run(s, [&]() -> ibl::Status {
    auto r = ibl::create_ibl_renderer(*s.cache, quality);
    if (!r) return r.error();
    made.emplace(std::move(r).value());
    return ibl::ensure_ibl_resources(*made, s.device.get(), s.queue.get());
  });
  // Replaces any previous renderer. The slot and the flag change only after the whole step
  // succeeded.
  s.slots.ibl = std::make_shared<IblRenderer>(std::move(*made));
  s.flags.ibl_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_ibl(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.ibl_enabled = false;
  me->native->slots.ibl.reset();
  Py_RETURN_NONE;
}

PyObject* is_ibl_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.ibl_enabled && me->native->slots.ibl != nullptr);
}

// The new quality is applied to the renderer before its resources are ensured. A raise from the
// ensure step therefore leaves the renderer holding the new quality.
PyObject* set_ibl_quality(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::Scene& s = *me->native;
  IblRenderer& r = ibl_of(s);
  ibl::apply_ibl_quality(r, quality_of(name));
  run(s, [&] { return ibl::ensure_ibl_resources(r, s.device.get(), s.queue.get()); });
  Py_RETURN_NONE;
}

// All three arguments are converted before anything is uploaded. Each step runs in its own error
// scope, and a failed upload raises before resources are ensured.
PyObject* load_environment_map(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::vector<float> data = arg<std::vector<float>>(a[0]);
  const uint32_t width = arg<uint32_t>(a[1]), height = arg<uint32_t>(a[2]);
  scene::Scene& s = *me->native;
  IblRenderer& r = ibl_of(s);
  run(s, [&] { return ibl::upload_environment(r, s.device.get(), s.queue.get(), data, width, height); });
  run(s, [&] { return ibl::ensure_ibl_resources(r, s.device.get(), s.queue.get()); });
  Py_RETURN_NONE;
}

// Irradiance, specular and BRDF LUT are generated in that order, each in its own scope. A failure
// stops the later ones and keeps whatever the earlier ones produced.
PyObject* generate_ibl_textures(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  IblRenderer& r = ibl_of(s);
  for (auto* generate : {&ibl::generate_irradiance_map, &ibl::generate_specular_map, &ibl::generate_brdf_lut})
    run(s, [&] { return generate(r, s.device.get(), s.queue.get()); });
  Py_RETURN_NONE;
}

PyObject* get_ibl_quality(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(std::string(ibl::quality_lower_name(ibl_of(*me->native).quality)));
}

PyObject* is_ibl_initialized(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(ibl_of(*me->native).resources_ready);
}

// The sizes come from the quality table, not from the textures themselves. For example, with
// q.irradiance of 32 the first entry reads "32x32 (6 faces)". A missing texture reads "Not
// generated".
PyObject* get_ibl_texture_info(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const IblRenderer& r = ibl_of(*me->native);
  const ibl::QualitySizes q = ibl::quality_sizes(r.quality);
  const auto square = [](uint32_t n) { return std::to_string(n) + "x" + std::to_string(n); };
  const std::array<std::string, 3> info = {
      r.irradiance_cube ? square(q.irradiance) + " (6 faces)" : "Not generated",
      r.specular_cube ? square(q.specular) + " (6 faces, " + std::to_string(q.mips) + " mips)" : "Not generated",
      r.brdf_lut ? square(ibl::kBrdfSize) : "Not generated"};
  return to_py(info);
}

// This is pure CPU arithmetic. The lookup only enforces that IBL is enabled. F0 is blended between
// 0.04 and the colour by metallic clamped to 0..1, while the colour itself is not clamped. For
// example, metallic 0.5 and r = 1 give 0.04·0.5 + 0.5·1 = 0.52.
PyObject* test_ibl_material(PyObject* self, const Args& a) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  float v[5];
  for (size_t i = 0; i < 5; ++i) v[i] = arg<float>(a[i]);
  ibl_of(*me->native);
  const float m = std::clamp(v[0], 0.0f, 1.0f);
  std::array<float, 3> f0{};
  for (size_t k = 0; k < 3; ++k) f0[k] = 0.04f * (1.0f - m) + m * v[2 + k];
  return to_py(f0);
}

PyObject* sample_brdf_lut(PyObject* self, const Args& a) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const float n_dot_v = arg<float>(a[0]), roughness = arg<float>(a[1]);
  ibl_of(*me->native);
  const float n = std::clamp(n_dot_v, 0.0f, 1.0f), r = std::clamp(roughness, 0.0f, 1.0f);
  const float k = 1.0f - n;
  return to_py(std::array<float, 2>{k * k * k * k * k * (1.0f - r), n * r});
}

}  // namespace

std::vector<PyMethodDef> scene_ibl_methods() {
  return {
      method<enable_ibl>("Scene.enable_ibl", "($self, quality='medium')"),
      method<disable_ibl>("Scene.disable_ibl", "($self)"),
      method<is_ibl_enabled>("Scene.is_ibl_enabled", "($self)"),
      method<set_ibl_quality>("Scene.set_ibl_quality", "($self, quality)"),
      method<load_environment_map>("Scene.load_environment_map", "($self, hdr_data, width, height)"),
      method<generate_ibl_textures>("Scene.generate_ibl_textures", "($self)"),
      method<get_ibl_quality>("Scene.get_ibl_quality", "($self)"),
      method<is_ibl_initialized>("Scene.is_ibl_initialized", "($self)"),
      method<get_ibl_texture_info>("Scene.get_ibl_texture_info", "($self)"),
      method<test_ibl_material>("Scene.test_ibl_material", "($self, metallic, roughness, r, g, b)"),
      method<sample_brdf_lut>("Scene.sample_brdf_lut", "($self, n_dot_v, roughness)"),
  };
}

}  // namespace mervane::py
