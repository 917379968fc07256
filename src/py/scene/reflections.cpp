// Scene planar reflections: enable, disable, the plane and the record's settings.
#include <cmath>
#include <memory>

#include "py/scene/scene_object.hpp"
#include "util/finite.hpp"
#include "scene/reflections.hpp"

namespace mervane::py {
namespace {

// Raised whenever the flag is off or the slot is empty.
constexpr const char* kNotEnabled = "Reflections not enabled. Call enable_reflections() first.";

// Needs both the flag and the slot. disable_reflections keeps the slot but clears the flag, so
// setters raise after a disable.
scene::PlanarReflectionRenderer& enabled_renderer(scene::Scene& s) {
  if (!s.flags.reflections_enabled || !s.slots.reflections) raise_runtime_error(kNotEnabled);
  return *s.slots.reflections;
}

PyObject* enable_reflections(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Defaults to "medium" when the argument is absent.
  const std::string name = a[0].given() ? arg<std::string>(a[0]) : "medium";
  const auto level = scene::parse_quality_level(name);
  if (!level) raise_value_error("Invalid quality '" + name + "' . Use 'low', 'medium', 'high', or 'ultra'");
  scene::Scene& s = *me->native;
  // The new renderer is built apart from the slot. Any failure up to the final assignment leaves
  // the old renderer and flag as they were.
  auto made = scene::create_planar_reflections(s, *level);
  if (!made) raise_runtime_error("Reflections setup failed: " + made.error().message);
  scene::PlanarReflectionRenderer& r = **made;
  // The slot survives disable_reflections, so plane, intensity and other settings carry over when
  // reflections are enabled again.
  if (s.slots.reflections) scene::take_over_reflection_settings(r.uniforms, s.slots.reflections->uniforms);
  // Set after the takeover, so settings copied from a disabled renderer cannot leave the new one
  // switched off.
  r.uniforms.enable_reflections = 1;
  if (auto ok = scene::build_reflection_bind_group(s, r); !ok)
    raise_runtime_error("Reflections setup failed: " + ok.error().message);
  scene::upload_reflection_uniforms(s, r);
  // Installed only after the bind group and upload have succeeded.
  s.slots.reflections = std::move(made).value();
  s.flags.reflections_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_reflections(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  s.flags.reflections_enabled = false;
  if (s.slots.reflections) {
    // The renderer is kept, and its record is uploaded with the switch off.
    s.slots.reflections->uniforms.enable_reflections = 0;
    scene::upload_reflection_uniforms(s, *s.slots.reflections);
  }
  Py_RETURN_NONE;
}

PyObject* set_reflection_plane(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // v[0] is the normal, v[1] the point and v[2] the size, each a three-element tuple.
  std::array<float, 3> v[3];
  for (size_t i = 0; i < 3; ++i) {
    try {
      v[i] = extract_vec3_tuple(a[i].object);
    } catch (const PyErrorSet&) {
      // Adds the argument name to the pending Python error, then rethrows it.
      wrap_argument_error(a[i].name);
      throw;
    }
    if (i > 0) require_finite(v[i], a[i].name);  // the normal has its own check below
  }
  // Every check runs before the renderer lookup, so bad vectors raise ValueError even while
  // reflections are disabled.
  if (!scene::valid_reflection_normal(v[0])) raise_value_error("normal must be a non-zero finite vector");
  scene::Scene& s = *me->native;
  scene::PlanarReflectionRenderer& r = enabled_renderer(s);
  scene::set_reflection_plane_record(r.uniforms, v[0], v[1], v[2]);
  scene::upload_reflection_uniforms(s, r);
  Py_RETURN_NONE;
}

PyObject* set_reflection_intensity(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float intensity = arg<float>(a[0]);
  scene::Scene& s = *me->native;
  scene::PlanarReflectionRenderer& r = enabled_renderer(s);
  // The intensity is passed to clamp_or_low with bounds 0 and 1.
  r.uniforms.reflection_intensity = clamp_or_low(intensity, 0.0f, 1.0f);
  scene::upload_reflection_uniforms(s, r);
  Py_RETURN_NONE;
}

PyObject* set_reflection_fresnel_power(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float power = stored_float<Stored::at_least>(a[0]);
  // Zero and negative powers are rejected; positive values below 0.1 are raised to 0.1, so 0.05
  // becomes 0.1.
  if (power <= 0.0f) raise_value_error("Fresnel power must be positive.");
  scene::Scene& s = *me->native;
  scene::PlanarReflectionRenderer& r = enabled_renderer(s);
  r.uniforms.fresnel_power = power > 0.1f ? power : 0.1f;
  scene::upload_reflection_uniforms(s, r);
  Py_RETURN_NONE;
}

PyObject* set_reflection_distance_fade(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto [start, end] = stored_floats<Stored::finite, Stored::at_least>(a);
  // end must be positive, and an end below start is raised to start. For start 10 and end 5, the
  // check passes and the stored end is 10.
  if (end <= 0.0f) raise_value_error("distance_fade_end must be positive.");
  scene::Scene& s = *me->native;
  scene::PlanarReflectionRenderer& r = enabled_renderer(s);
  r.uniforms.distance_fade_start = start;
  r.uniforms.distance_fade_end = end > start ? end : start;
  scene::upload_reflection_uniforms(s, r);
  Py_RETURN_NONE;
}

PyObject* set_reflection_debug_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t mode = arg<uint32_t>(a[0]);
  // Accepts 0 to 4.
  if (mode >= 5) raise_value_error("Debug mode must be an integer in [0, 4].");
  scene::Scene& s = *me->native;
  scene::PlanarReflectionRenderer& r = enabled_renderer(s);
  r.uniforms.debug_mode = mode;
  scene::upload_reflection_uniforms(s, r);
  Py_RETURN_NONE;
}

PyObject* reflection_performance_info(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::Scene& s = *me->native;
  // Repeats the enabled_renderer check inline because the scene is const here.
  if (!s.flags.reflections_enabled || !s.slots.reflections) raise_runtime_error(kNotEnabled);
  const scene::PlanarReflectionRenderer& r = *s.slots.reflections;
  // Returns a Python tuple of the estimated cost and the within-budget result, computed from
  // quality and blur kernel size.
  const auto [cost, within] = scene::reflection_performance(r.quality, r.uniforms.blur_kernel_size);
  PyRef t = check(PyTuple_New(2));
  PyTuple_SET_ITEM(t.get(), 0, check(to_py(cost)).release());
  PyTuple_SET_ITEM(t.get(), 1, check(to_py(within)).release());
  return t.release();
}

}  // namespace

// Each entry pairs a handler with its Python name and text signature.
std::vector<PyMethodDef> scene_reflection_methods() {
  return {
      method<enable_reflections>("Scene.enable_reflections", "($self, quality='medium')"),
      method<disable_reflections>("Scene.disable_reflections", "($self)"),
      method<set_reflection_plane>("Scene.set_reflection_plane", "($self, normal, point, size)"),
      method<set_reflection_intensity>("Scene.set_reflection_intensity", "($self, intensity)"),
      method<set_reflection_fresnel_power>("Scene.set_reflection_fresnel_power", "($self, power)"),
      method<set_reflection_distance_fade>("Scene.set_reflection_distance_fade", "($self, start, end)"),
      method<set_reflection_debug_mode>("Scene.set_reflection_debug_mode", "($self, mode)"),
      method<reflection_performance_info>("Scene.reflection_performance_info", "($self)"),
  };
}

}  // namespace mervane::py
