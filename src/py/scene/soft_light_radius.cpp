// Scene soft light radius: enable and query, the light's setters with their
// clamps, falloff mode, presets and the range queries.
#include <array>
#include <string>

#include "py/scene/scene_object.hpp"
#include "scene/feature_setup.hpp"
#include "scene/soft_light_radius.hpp"

namespace mervane::py {
namespace {

using scene::SoftLightRadiusRenderer;
using scene::SoftLightRadiusUniforms;

// Every setter and query in this file reaches the light through here. On a scene without the
// feature, any of them raises RuntimeError naming enable_soft_light_radius.
SoftLightRadiusUniforms& light_of(scene::Scene& s) {
  if (!s.slots.soft_light_radius)
    raise_runtime_error("Soft light radius not enabled. Call enable_soft_light_radius() first.");
  return s.slots.soft_light_radius->uniforms;
}


// The renderer is built through build_feature from the scene's cache. On failure RuntimeError is
// raised, and the slot and flag stay as they were. On success the new renderer replaces any
// earlier one, and the flag is set.
PyObject* enable_soft_light_radius(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  auto made = scene::build_feature<SoftLightRadiusRenderer>(
      s, "Soft light radius", [&] { return SoftLightRadiusRenderer::create(*s.cache); });
  if (!made) raise_runtime_error(made.error());
  s.slots.soft_light_radius = std::move(made).value();
  s.flags.soft_light_radius_enabled = true;
  Py_RETURN_NONE;
}

// The flag is cleared and the renderer is dropped. All light settings go with it, so enabling
// again starts from whatever create produces.
PyObject* disable_soft_light_radius(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.soft_light_radius_enabled = false;
  me->native->slots.soft_light_radius.reset();
  Py_RETURN_NONE;
}

// This is true only when the flag is set and a renderer is also present.
PyObject* is_soft_light_radius_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.soft_light_radius_enabled && me->native->slots.soft_light_radius != nullptr);
}

// The three finite floats are converted before light_of runs. A bad argument on a disabled feature
// therefore reports the argument error first.
PyObject* set_soft_light_position(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto p = finite_floats<3>(a);
  light_of(*me->native).light_position = p;
  Py_RETURN_NONE;
}

// As with position, the colour is converted first and then stored whole into the light's uniforms.
PyObject* set_soft_light_color(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto c = finite_floats<3>(a);
  light_of(*me->native).light_color = c;
  Py_RETURN_NONE;
}

// Setters of one float: the value converted, then the feature checked.
template <void (*Apply)(SoftLightRadiusUniforms&, float), Stored Kind>
PyObject* set_float(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Kind picks the conversion rule (finite, at_least or clamped). Apply may then clamp further
  // before storing.
  const float v = stored_float<Kind>(a[0]);
  Apply(light_of(*me->native), v);
  Py_RETURN_NONE;
}

// Intensity is stored exactly as converted, with no extra clamp.
void apply_intensity(SoftLightRadiusUniforms& u, float v) { u.light_intensity = v; }
// The exponent, edge and shadow setters pass the value through their scene clamp helpers, so the
// stored value can differ from the one given.
void apply_exponent(SoftLightRadiusUniforms& u, float v) { u.falloff_exponent = scene::clamp_falloff_exponent(v); }
void apply_edge(SoftLightRadiusUniforms& u, float v) { u.edge_softness = scene::clamp_edge_softness(v); }
void apply_shadow(SoftLightRadiusUniforms& u, float v) { u.shadow_softness = scene::clamp_shadow_softness(v); }

// The name is read first, then the feature is checked, then the name is parsed. An unknown name
// raises ValueError and leaves falloff_mode unchanged.
PyObject* set_light_falloff_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  SoftLightRadiusUniforms& u = light_of(*me->native);
  const auto mode = scene::falloff_mode_code(name);
  if (!mode) raise_value_error("Mode must be one of: 'linear', 'quadratic', 'cubic', 'exponential'");
  u.falloff_mode = *mode;
  Py_RETURN_NONE;
}

// A preset replaces the whole uniform block, so position, colour and every earlier setter's value
// are overwritten. An unknown name raises ValueError with nothing changed.
PyObject* set_light_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  SoftLightRadiusUniforms& u = light_of(*me->native);
  const auto preset = scene::soft_light_preset(name);
  if (!preset)
    raise_value_error("Preset must be one of: 'spotlight', 'area_light', 'ambient_light', 'candle', 'street_lamp'");
  u = *preset;
  Py_RETURN_NONE;
}

// The range is computed by scene::effective_range from the light's current uniforms.
PyObject* get_light_effective_range(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(scene::effective_range(light_of(*me->native)));
}

// The three coordinates are tested against the current uniforms, and the result goes back to
// Python as returned by scene::affects_point.
PyObject* light_affects_point(PyObject* self, const Args& a) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const std::array<float, 3> p = {arg<float>(a[0]), arg<float>(a[1]), arg<float>(a[2])};
  return to_py(scene::affects_point(light_of(*me->native), p));
}

}  // namespace

// The inner and outer radius setters pass scene::set_inner_radius and scene::set_outer_radius
// straight in as Apply, so any clamping there lives in the scene layer.
std::vector<PyMethodDef> scene_soft_light_radius_methods() {
  return {
      method<enable_soft_light_radius>("Scene.enable_soft_light_radius", "($self)"),
      method<disable_soft_light_radius>("Scene.disable_soft_light_radius", "($self)"),
      method<is_soft_light_radius_enabled>("Scene.is_soft_light_radius_enabled", "($self)"),
      method<set_soft_light_position>("Scene.set_soft_light_position", "($self, x, y, z)"),
      method<set_float<apply_intensity, Stored::finite>>("Scene.set_soft_light_intensity", "($self, intensity)"),
      method<set_soft_light_color>("Scene.set_soft_light_color", "($self, r, g, b)"),
      method<set_float<scene::set_inner_radius, Stored::at_least>>("Scene.set_light_inner_radius", "($self, radius)"),
      method<set_float<scene::set_outer_radius, Stored::at_least>>("Scene.set_light_outer_radius", "($self, radius)"),
      method<set_float<apply_exponent, Stored::at_least>>("Scene.set_light_falloff_exponent", "($self, exponent)"),
      method<set_float<apply_edge, Stored::at_least>>("Scene.set_light_edge_softness", "($self, softness)"),
      method<set_light_falloff_mode>("Scene.set_light_falloff_mode", "($self, mode)"),
      method<set_float<apply_shadow, Stored::clamped>>("Scene.set_light_shadow_softness", "($self, softness)"),
      method<set_light_preset>("Scene.set_light_preset", "($self, preset)"),
      method<get_light_effective_range>("Scene.get_light_effective_range", "($self)"),
      method<light_affects_point>("Scene.light_affects_point", "($self, x, y, z)"),
  };
}

}  // namespace mervane::py
