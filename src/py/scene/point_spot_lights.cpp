// Scene point and spot lights: enable and query, adding by kind or preset,
// per-light setters by id, ambient, shadow quality and debug view.
#include <array>
#include <string>

#include "core/gpu_context.hpp"
#include "py/scene/scene_object.hpp"
#include "scene/feature_setup.hpp"
#include "scene/point_spot_lights.hpp"

namespace mervane::py {
namespace {

using scene::PointSpotLightRenderer;
using Vec3 = std::array<float, 3>;

// Checks only the slot, not point_spot_lights_enabled. After disable_point_spot_lights resets the
// slot, every light call raises until lights are enabled again.
PointSpotLightRenderer& lights_of(scene::Scene& s) {
  if (!s.slots.point_spot_lights)
    raise_runtime_error("Point/spot lights not enabled. Call enable_point_spot_lights() first.");
  return *s.slots.point_spot_lights;
}

// Unknown ids raise ValueError with the id in the message. The returned reference points into the
// renderer's list.
scene::PointSpotLight& light_of(scene::Scene& s, uint32_t id) {
  scene::PointSpotLight* light = lights_of(s).list.find(id);
  if (!light) raise_value_error("Light with ID " + std::to_string(id) + " not found");
  return *light;
}

// Short names for the Stored modes used in the stored_floats template lists below.
constexpr Stored kFinite = Stored::finite, kAtLeast = Stored::at_least, kClamped = Stored::clamped;

// Reads three consecutive arguments starting at index first. vec3(a, 3) reads a[3], a[4] and a[5].
Vec3 vec3(const Args& a, size_t first) { return finite_floats<3>(a, first); }

// add_light yields an empty optional when no slot is free. Otherwise the new id goes back to
// Python.
PyObject* add_or_raise(PointSpotLightRenderer& r, const scene::PointSpotLight& light) {
  const auto id = r.add_light(light);
  if (!id) raise_runtime_error("Maximum number of lights exceeded");
  return to_py(*id);
}

PyObject* enable_point_spot_lights(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Defaults to 32 when the argument is absent.
  const uint32_t max_lights = a[0].given() ? arg<uint32_t>(a[0]) : 32;
  scene::Scene& s = *me->native;
  auto made = scene::build_feature<PointSpotLightRenderer>(
      s, "Point/spot lights", [&] { return PointSpotLightRenderer::create(*s.cache, max_lights); });
  // A failed build raises before the slot is assigned, so any previous renderer and its lights
  // stay in place.
  if (!made) raise_runtime_error(made.error());
  // A successful build replaces whatever renderer the slot held, so lights added earlier do not
  // carry over.
  s.slots.point_spot_lights = std::move(made).value();
  s.flags.point_spot_lights_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_point_spot_lights(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.point_spot_lights_enabled = false;
  // Resetting the slot discards every light, the ambient settings, shadow quality and debug mode.
  me->native->slots.point_spot_lights.reset();
  Py_RETURN_NONE;
}

PyObject* is_point_spot_lights_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  // Both the flag and the slot must hold for a true result.
  return to_py(me->native->flags.point_spot_lights_enabled && me->native->slots.point_spot_lights != nullptr);
}

PyObject* add_point_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // The arguments are position a[0..2], colour a[3..5], intensity a[6] and range a[7].
  const Vec3 p = vec3(a, 0), c = vec3(a, 3);
  const auto [intensity, range] = finite_floats<2>(a, 6);
  return add_or_raise(lights_of(*me->native), scene::point_light(p, c, intensity, range));
}

PyObject* add_spot_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const Vec3 p = vec3(a, 0), d = vec3(a, 3), c = vec3(a, 6);
  // The layout is position a[0..2], direction a[3..5], colour a[6..8], then intensity, range,
  // inner, outer and penumbra from a[9]. Only penumbra uses the clamped mode.
  const auto [intensity, range, inner, outer, penumbra] =
      stored_floats<kFinite, kFinite, kFinite, kFinite, kClamped>(a, 9);
  return add_or_raise(lights_of(*me->native),
                      scene::spot_light(p, d, c, intensity, range, inner, outer, penumbra));
}

PyObject* add_light_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  const Vec3 p = vec3(a, 1);
  // The renderer is looked up before the preset name is resolved. With lights disabled the runtime
  // error wins over a bad preset name.
  PointSpotLightRenderer& r = lights_of(*me->native);
  const auto light = scene::light_preset(name, p);
  if (!light)
    raise_value_error(
        "Preset must be one of: 'room_light', 'desk_lamp', 'street_light', 'spotlight', 'headlight', "
        "'flashlight', 'candle', 'warm_lamp'");
  return add_or_raise(r, *light);
}

PyObject* remove_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  // The result of remove_light goes back to Python as is. There is no light_of lookup here, so an
  // unknown id does not raise.
  return to_py(lights_of(*me->native).remove_light(id));
}

PyObject* clear_all_lights(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  lights_of(*me->native).clear_lights();
  Py_RETURN_NONE;
}

PyObject* get_light_count(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  // The count is widened to uint64 before conversion.
  return to_py(static_cast<uint64_t>(lights_of(*me->native).list.lights().size()));
}

PyObject* check_light_affects_point(PyObject* self, const Args& a) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const Vec3 q = {arg<float>(a[1]), arg<float>(a[2]), arg<float>(a[3])};
  const scene::PointSpotLight& light = light_of(*me->native, id);
  const float dx = q[0] - light.position[0], dy = q[1] - light.position[1], dz = q[2] - light.position[2];
  // Squared distance is compared with squared range, so no square root is needed and the boundary
  // counts as inside. A light at the origin with range 5 and the point (3, 4, 0) gives 25 >= 25,
  // which is True. Direction and cone are not considered.
  return to_py(light.range * light.range >= dx * dx + dy * dy + dz * dz);
}

PyObject* set_light_position(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const Vec3 p = vec3(a, 1);
  light_of(*me->native, id).position = p;
  Py_RETURN_NONE;
}

PyObject* set_light_direction(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const Vec3 d = vec3(a, 1);
  scene::PointSpotLight& light = light_of(*me->native, id);
  // When normalized_direction yields nothing, the light keeps its previous direction and no error
  // is raised.
  if (const auto n = scene::normalized_direction(d)) light.direction = *n;
  Py_RETURN_NONE;
}

PyObject* set_light_color(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const Vec3 c = vec3(a, 1);
  light_of(*me->native, id).color = c;
  Py_RETURN_NONE;
}

PyObject* set_light_intensity(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const float v = stored_float<kAtLeast>(a[1]);
  // The setters here write only the light record in the renderer; nothing is uploaded in this
  // file.
  light_of(*me->native, id).intensity = scene::clamp_light_intensity(v);
  Py_RETURN_NONE;
}

PyObject* set_light_range(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const float v = stored_float<kAtLeast>(a[1]);
  light_of(*me->native, id).range = scene::clamp_light_range(v);
  Py_RETURN_NONE;
}

PyObject* set_spot_light_cone(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const auto [inner, outer] = stored_floats<kClamped, kClamped>(a, 1);
  scene::PointSpotLight& light = light_of(*me->native, id);
  // Both angles come from one cone_angles call and are written together, so the pair stays
  // consistent.
  const auto cone = scene::cone_angles(inner, outer);
  light.inner_cone_angle = cone[0];
  light.outer_cone_angle = cone[1];
  Py_RETURN_NONE;
}

PyObject* set_spot_light_penumbra(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const float v = stored_float<kClamped>(a[1]);
  light_of(*me->native, id).penumbra_softness = scene::clamp_penumbra(v);
  Py_RETURN_NONE;
}

PyObject* set_light_shadows(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t id = arg<uint32_t>(a[0]);
  const bool on = arg<bool>(a[1]);
  // The switch is stored as a float, 1 or 0.
  light_of(*me->native, id).shadow_enabled = on ? 1.0f : 0.0f;
  Py_RETURN_NONE;
}

PyObject* set_ambient_lighting(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const Vec3 c = vec3(a, 0);
  // The intensity is checked only for finiteness; it is not clamped.
  const float intensity = finite_arg<float>(a[3]);
  PointSpotLightRenderer& r = lights_of(*me->native);
  r.uniforms.ambient_color = c;
  r.uniforms.ambient_intensity = intensity;
  Py_RETURN_NONE;
}

PyObject* set_shadow_quality(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  PointSpotLightRenderer& r = lights_of(*me->native);
  // An unknown name raises after the renderer check, leaving the previous quality in place.
  const auto code = scene::shadow_quality_code(name);
  if (!code) raise_value_error("Quality must be one of: 'off', 'low', 'medium', 'high'");
  r.uniforms.shadow_quality = *code;
  Py_RETURN_NONE;
}

PyObject* set_lighting_debug_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  PointSpotLightRenderer& r = lights_of(*me->native);
  // An unknown name raises and the previous debug mode stays.
  const auto code = scene::lighting_debug_code(name);
  if (!code) raise_value_error("Mode must be one of: 'normal', 'show_light_bounds', 'show_shadows'");
  r.uniforms.debug_mode = *code;
  Py_RETURN_NONE;
}

}  // namespace

// Each entry pairs a handler with its Python name and text signature.
std::vector<PyMethodDef> scene_point_spot_light_methods() {
  return {
      method<enable_point_spot_lights>("Scene.enable_point_spot_lights", "($self, max_lights=32)"),
      method<disable_point_spot_lights>("Scene.disable_point_spot_lights", "($self)"),
      method<is_point_spot_lights_enabled>("Scene.is_point_spot_lights_enabled", "($self)"),
      method<add_point_light>("Scene.add_point_light", "($self, x, y, z, r, g, b, intensity, range)"),
      method<add_spot_light>("Scene.add_spot_light",
                             "($self, x, y, z, dir_x, dir_y, dir_z, r, g, b, intensity, range, inner_cone_deg, "
                             "outer_cone_deg, penumbra_softness)"),
      method<add_light_preset>("Scene.add_light_preset", "($self, preset, x, y, z)"),
      method<remove_light>("Scene.remove_light", "($self, light_id)"),
      method<clear_all_lights>("Scene.clear_all_lights", "($self)"),
      method<get_light_count>("Scene.get_light_count", "($self)"),
      method<check_light_affects_point>("Scene.check_light_affects_point", "($self, light_id, x, y, z)"),
      method<set_light_position>("Scene.set_light_position", "($self, light_id, x, y, z)"),
      method<set_light_direction>("Scene.set_light_direction", "($self, light_id, dir_x, dir_y, dir_z)"),
      method<set_light_color>("Scene.set_light_color", "($self, light_id, r, g, b)"),
      method<set_light_intensity>("Scene.set_light_intensity", "($self, light_id, intensity)"),
      method<set_light_range>("Scene.set_light_range", "($self, light_id, range)"),
      method<set_spot_light_cone>("Scene.set_spot_light_cone", "($self, light_id, inner_cone_deg, outer_cone_deg)"),
      method<set_spot_light_penumbra>("Scene.set_spot_light_penumbra", "($self, light_id, softness)"),
      method<set_light_shadows>("Scene.set_light_shadows", "($self, light_id, enabled)"),
      method<set_ambient_lighting>("Scene.set_ambient_lighting", "($self, r, g, b, intensity)"),
      method<set_shadow_quality>("Scene.set_shadow_quality", "($self, quality)"),
      method<set_lighting_debug_mode>("Scene.set_lighting_debug_mode", "($self, mode)"),
  };
}

}  // namespace mervane::py
