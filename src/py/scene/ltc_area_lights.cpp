// Scene rectangular area lights: enable and query, adding axis-aligned and
// custom lights, replacing and removing by list position, and the two
// global parameters.
#include <array>

#include "py/scene/scene_object.hpp"
#include "scene/feature_setup.hpp"
#include "scene/ltc_area_lights.hpp"

namespace mervane::py {
namespace {

using scene::LtcRectAreaLightRenderer;
using Vec3 = std::array<float, 3>;

// Every area light call below raises here before making any change if the renderer has not been
// enabled.
LtcRectAreaLightRenderer& lights_of(scene::Scene& s) {
  if (!s.slots.ltc_area_lights)
    raise_runtime_error("LTC rect area lights not enabled. Call enable_ltc_rect_area_lights() first.");
  return *s.slots.ltc_area_lights;
}

// (x, y, z, width, height, r, g, b, intensity) from parameter `first` on.
scene::RectAreaLight axis_aligned(const Args& a, size_t first) {
  // Width and height use at_least and the other seven values must be finite. `first` is 0 for add
  // and 1 for update, where the light id occupies argument 0.
  constexpr Stored kFinite = Stored::finite, kAtLeast = Stored::at_least;
  const auto v =
      stored_floats<kFinite, kFinite, kFinite, kAtLeast, kAtLeast, kFinite, kFinite, kFinite, kFinite>(a, first);
  // The layout is a position from v[0..2], the size from v[3] and v[4], a colour from v[5..7] and
  // the intensity in v[8].
  return scene::axis_aligned_area_light({v[0], v[1], v[2]}, v[3], v[4], {v[5], v[6], v[7]}, v[8]);
}

// The id returned to Python is the value that remove_rect_area_light and update_rect_area_light
// later take. A failed add raises with the renderer's message.
PyObject* added(LtcRectAreaLightRenderer& r, const scene::RectAreaLight& light) {
  auto id = r.add_light(light);
  if (!id) raise_runtime_error(id.error());
  return to_py(*id);
}

PyObject* enable_ltc_rect_area_lights(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // A missing argument means 16. The value is converted before the renderer is built.
  const uint32_t max_lights = a[0].given() ? arg<uint32_t>(a[0]) : 16;
  scene::Scene& s = *me->native;
  auto made = scene::build_feature<LtcRectAreaLightRenderer>(
      s, "LTC rect area lights", [&] { return LtcRectAreaLightRenderer::create(*s.cache, max_lights); });
  // A failed build raises before the slot is replaced, so an existing renderer survives a failed
  // re-enable.
  if (!made) raise_runtime_error(made.error());
  s.slots.ltc_area_lights = std::move(made).value();
  s.flags.ltc_area_lights_enabled = true;
  Py_RETURN_NONE;
}

// Drops the renderer and all of its lights. A later enable starts again with an empty list.
PyObject* disable_ltc_rect_area_lights(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.ltc_area_lights_enabled = false;
  me->native->slots.ltc_area_lights.reset();
  Py_RETURN_NONE;
}

PyObject* is_ltc_rect_area_lights_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.ltc_area_lights_enabled && me->native->slots.ltc_area_lights != nullptr);
}

// The light is converted before the lookup, so a bad argument raises even when lights are not
// enabled.
PyObject* add_rect_area_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const scene::RectAreaLight light = axis_aligned(a, 0);
  return added(lights_of(*me->native), light);
}

PyObject* add_custom_rect_area_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // The position and the two axes come from arguments 0 to 2 as 3-vectors. The remaining floats
  // start at argument 3, so v[0] is the width and v[5] the intensity, and two_sided sits at
  // argument 9.
  const Vec3 position = finite_arg<Vec3>(a[0]), right = finite_arg<Vec3>(a[1]), up = finite_arg<Vec3>(a[2]);
  constexpr Stored kFinite = Stored::finite, kAtLeast = Stored::at_least;
  const auto v = stored_floats<kAtLeast, kAtLeast, kFinite, kFinite, kFinite, kFinite>(a, 3);
  const bool two_sided = arg_or<bool>(a[9], false);
  return added(lights_of(*me->native), scene::custom_area_light(position, right, up, v[0], v[1],
                                                                {v[2], v[3], v[4]}, v[5], two_sided));
}

PyObject* remove_rect_area_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  // remove_light yields an error message only on failure. An empty result means the light was
  // removed.
  if (auto e = lights_of(*me->native).remove_light(id)) raise_runtime_error(*e);
  Py_RETURN_NONE;
}

PyObject* update_rect_area_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // The id is converted first, then the light fields from arguments 1 to 9.
  const uint32_t id = arg<uint32_t>(a[0]);
  const scene::RectAreaLight light = axis_aligned(a, 1);
  if (auto e = lights_of(*me->native).update_light(id, light)) raise_runtime_error(*e);
  Py_RETURN_NONE;
}

PyObject* get_rect_area_light_count(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  // The count is the size of the renderer's light list, widened to 64 bits for Python.
  return to_py(static_cast<uint64_t>(lights_of(*me->native).lights.size()));
}

PyObject* set_ltc_global_intensity(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float v = stored_float<Stored::at_least>(a[0]);
  // Anything not above zero is stored as 0, including NaN, because the comparison is false. For
  // example, −2 becomes 0 and 3.5 stays 3.5.
  lights_of(*me->native).uniforms.global_intensity = v > 0.0f ? v : 0.0f;
  Py_RETURN_NONE;
}

PyObject* set_ltc_approximation_enabled(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const bool on = arg<bool>(a[0]);
  // Stored as 1.0 or 0.0 in the uniforms. get_ltc_uniforms turns it back into a bool with a 0.5
  // threshold.
  lights_of(*me->native).uniforms.approximation_enabled = on ? 1.0f : 0.0f;
  Py_RETURN_NONE;
}

// Returns (light_count, global_intensity, approximation_enabled). PyTuple_Pack takes its own
// references, so the PyRef holders can drop theirs when the function returns.
PyObject* get_ltc_uniforms(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::LtcUniforms& u = lights_of(*me->native).uniforms;
  PyRef count = check(to_py(u.light_count));
  PyRef intensity = check(to_py(u.global_intensity));
  PyRef approximation = check(to_py(u.approximation_enabled > 0.5f));
  return check(PyTuple_Pack(3, count.get(), intensity.get(), approximation.get())).release();
}

}  // namespace

// These are the Python-visible names. light_id is the value returned by the two add methods.
std::vector<PyMethodDef> scene_ltc_area_light_methods() {
  return {
      method<enable_ltc_rect_area_lights>("Scene.enable_ltc_rect_area_lights", "($self, max_lights=16)"),
      method<disable_ltc_rect_area_lights>("Scene.disable_ltc_rect_area_lights", "($self)"),
      method<is_ltc_rect_area_lights_enabled>("Scene.is_ltc_rect_area_lights_enabled", "($self)"),
      method<add_rect_area_light>("Scene.add_rect_area_light",
                                  "($self, x, y, z, width, height, r, g, b, intensity)"),
      method<add_custom_rect_area_light>(
          "Scene.add_custom_rect_area_light",
          "($self, position, right_vec, up_vec, width, height, r, g, b, intensity, two_sided=False)"),
      method<remove_rect_area_light>("Scene.remove_rect_area_light", "($self, light_id)"),
      method<update_rect_area_light>("Scene.update_rect_area_light",
                                     "($self, light_id, x, y, z, width, height, r, g, b, intensity)"),
      method<get_rect_area_light_count>("Scene.get_rect_area_light_count", "($self)"),
      method<set_ltc_global_intensity>("Scene.set_ltc_global_intensity", "($self, intensity)"),
      method<set_ltc_approximation_enabled>("Scene.set_ltc_approximation_enabled", "($self, enabled)"),
      method<get_ltc_uniforms>("Scene.get_ltc_uniforms", "($self)"),
  };
}

}  // namespace mervane::py
