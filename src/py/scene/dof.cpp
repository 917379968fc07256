// Scene depth of field: the renderer's switch and settings, and the Scene's
// own depth-of-field camera record.
#include <algorithm>
#include <cmath>

#include "py/scene/scene_object.hpp"
#include "scene/dof.hpp"
#include "scene/reflections.hpp"
#include "util/finite.hpp"

namespace mervane::py {
namespace {

constexpr const char* kNoRenderer = "DOF not enabled. Call enable_dof() first.";

// Raises unless a renderer exists; the settings that live only in its uniforms go through this,
// while the camera setters work without a renderer.
scene::DofRenderer& renderer(scene::Scene& s) {
  if (!s.slots.dof) raise_runtime_error(kNoRenderer);
  return *s.slots.dof;
}

// Rejects zero, negatives, NaN and infinities, raising a RuntimeError that names the parameter.
float positive(const Arg& a, const char* what) {
  const float v = arg<float>(a);
  if (!std::isfinite(v) || v <= 0.0f) raise_runtime_error(std::string(what) + " must be finite and > 0");
  return v;
}

PyObject* enable_dof(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Absent or None picks "medium".
  const std::string name = a[0].given() ? arg<std::string>(a[0]) : "medium";
  const auto level = scene::parse_quality_level(name);
  if (!level) raise_value_error("Invalid quality '" + name + "'. Use 'low', 'medium', 'high', or 'ultra'");
  scene::Scene& s = *me->native;
  auto made = scene::create_dof_renderer(s, *level);
  // On failure the previous renderer, if any, stays in the slot.
  if (!made) raise_runtime_error("DOF setup failed: " + made.error().message);
  s.slots.dof = std::move(made).value();
  s.flags.dof_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_dof(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Only the flag changes; the renderer and its uniforms stay, so renderer() still finds it.
  me->native->flags.dof_enabled = false;
  Py_RETURN_NONE;
}

PyObject* dof_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.dof_enabled);
}

PyObject* set_dof_camera_params(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // The values are checked in order, so the first bad one is the one named in the error.
  const float aperture = positive(a[0], "aperture");
  const float focus = positive(a[1], "focus_distance");
  const float focal = positive(a[2], "focal_length");
  scene::Scene& s = *me->native;
  // The Scene keeps its own record even without a renderer, and get_dof_params reads from there.
  s.dof_params = {.aperture = aperture, .focus_distance = focus, .focal_length = focal};
  // These writes skip the floors that the single-value setters below apply.
  if (s.slots.dof) {
    scene::DofUniforms& u = s.slots.dof->uniforms;
    u.aperture = aperture;
    u.focus_distance = focus;
    u.focal_length = focal;
  }
  Py_RETURN_NONE;
}

PyObject* set_dof_f_stop(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float f_stop = positive(a[0], "f_stop");
  scene::Scene& s = *me->native;
  // The record keeps 1/f_stop while the uniform has a floor of 0.001: f_stop 2.8 gives about 0.357
  // in both, but f_stop 2000 records 0.0005 and puts 0.001 in the uniform.
  s.dof_params.aperture = 1.0f / f_stop;
  if (s.slots.dof) s.slots.dof->uniforms.aperture = std::max(1.0f / f_stop, 0.001f);
  Py_RETURN_NONE;
}

PyObject* set_dof_focus_distance(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float distance = positive(a[0], "focus_distance");
  scene::Scene& s = *me->native;
  s.dof_params.focus_distance = distance;
  // The floor of 0.1 applies to the uniform only: 0.05 stays 0.05 in the record but becomes 0.1
  // for the renderer.
  if (s.slots.dof) s.slots.dof->uniforms.focus_distance = std::max(distance, 0.1f);
  Py_RETURN_NONE;
}

PyObject* set_dof_focal_length(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float focal = positive(a[0], "focal_length");
  scene::Scene& s = *me->native;
  s.dof_params.focal_length = focal;
  // The floor of 10 applies to the uniform only, so 35 is kept as is and 5 becomes 10.
  if (s.slots.dof) s.slots.dof->uniforms.focal_length = std::max(focal, 10.0f);
  Py_RETURN_NONE;
}

PyObject* set_dof_bokeh_rotation(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float rotation = finite_arg<float>(a[0]);
  renderer(*me->native).uniforms.bokeh_rotation = rotation;
  Py_RETURN_NONE;
}

PyObject* set_dof_transition_ranges(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Two floats, each given a floor of 0.1 below.
  const auto [near_range, far_range] = stored_floats<Stored::at_least, Stored::at_least>(a);
  scene::DofUniforms& u = renderer(*me->native).uniforms;
  u.near_transition_range = max_or_low(near_range, 0.1f);
  u.far_transition_range = max_or_low(far_range, 0.1f);
  Py_RETURN_NONE;
}

PyObject* set_dof_coc_bias(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float bias = finite_arg<float>(a[0]);
  renderer(*me->native).uniforms.coc_bias = bias;
  Py_RETURN_NONE;
}

PyObject* set_dof_method(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  const auto method = scene::parse_dof_method(name);
  // The method changes only when the name parses; otherwise a ValueError quotes the name.
  if (!method) raise_value_error("Invalid method '" + name + "'. Use 'gather' or 'separable'");
  renderer(*me->native).method = *method;
  Py_RETURN_NONE;
}

PyObject* set_dof_debug_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t mode = arg<uint32_t>(a[0]);
  renderer(*me->native).uniforms.debug_mode = mode;
  Py_RETURN_NONE;
}

PyObject* set_dof_show_coc(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const bool show = arg<bool>(a[0]);
  // Stored as 1 or 0.
  renderer(*me->native).uniforms.show_coc = show ? 1 : 0;
  Py_RETURN_NONE;
}

PyObject* get_dof_params(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::DofParams& p = me->native->dof_params;
  // Reads the Scene's record, not the renderer's uniforms, so the floored uniform values are not
  // what comes back.
  PyRef t = check(PyTuple_New(3));
  const float values[] = {p.aperture, p.focus_distance, p.focal_length};
  // PyTuple_SET_ITEM steals the reference, which is why each converted value is released into the
  // tuple.
  for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SET_ITEM(t.get(), i, check(to_py(values[i])).release());
  return t.release();
}

}  // namespace

// Text signatures list $self first; enable_dof's default matches the "medium" it picks when
// quality is absent.
std::vector<PyMethodDef> scene_dof_methods() {
  return {
      method<enable_dof>("Scene.enable_dof", "($self, quality='medium')"),
      method<disable_dof>("Scene.disable_dof", "($self)"),
      method<dof_enabled>("Scene.dof_enabled", "($self)"),
      method<set_dof_camera_params>("Scene.set_dof_camera_params", "($self, aperture, focus_distance, focal_length)"),
      method<set_dof_f_stop>("Scene.set_dof_f_stop", "($self, f_stop)"),
      method<set_dof_focus_distance>("Scene.set_dof_focus_distance", "($self, distance)"),
      method<set_dof_focal_length>("Scene.set_dof_focal_length", "($self, focal_length)"),
      method<set_dof_bokeh_rotation>("Scene.set_dof_bokeh_rotation", "($self, rotation)"),
      method<set_dof_transition_ranges>("Scene.set_dof_transition_ranges", "($self, near_range, far_range)"),
      method<set_dof_coc_bias>("Scene.set_dof_coc_bias", "($self, bias)"),
      method<set_dof_method>("Scene.set_dof_method", "($self, method)"),
      method<set_dof_debug_mode>("Scene.set_dof_debug_mode", "($self, mode)"),
      method<set_dof_show_coc>("Scene.set_dof_show_coc", "($self, show)"),
      method<get_dof_params>("Scene.get_dof_params", "($self)"),
  };
}

}  // namespace mervane::py
