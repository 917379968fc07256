// Scene ambient-occlusion switch and parameters.
#include "py/scene/scene_object.hpp"
#include "scene/ssao.hpp"

namespace mervane::py {
namespace {

// Only the flag is reported; the ssao slot is not consulted.
PyObject* ssao_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.ssao_enabled);
}

// The stored value is echoed back to Python as the call's result.
PyObject* set_ssao_enabled(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const bool on = arg<bool>(a[0]);
  me->native->flags.ssao_enabled = on;
  return to_py(on);
}

// All three values are converted with at_least before anything changes. clamp_ssao_parameters then
// writes them into the ssao slot, and write_ssao_settings runs afterwards so the scene picks up
// the new slot values.
PyObject* set_ssao_parameters(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  constexpr Stored kAtLeast = Stored::at_least;
  const auto [radius, intensity, bias] = stored_floats<kAtLeast, kAtLeast, kAtLeast>(a);
  scene::Scene& s = *me->native;
  scene::clamp_ssao_parameters(*s.slots.ssao, radius, intensity, bias);
  scene::write_ssao_settings(s);
  Py_RETURN_NONE;
}

// This returns (radius, intensity, bias) as held in the slot, that is, after clamping, which can
// differ from what was passed.
PyObject* get_ssao_parameters(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::SceneSsao& r = *me->native->slots.ssao;
  PyRef t = check(PyTuple_New(3));
  const float values[] = {r.radius, r.intensity, r.bias};
  for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SET_ITEM(t.get(), i, check(to_py(values[i])).release());
  return t.release();
}

}  // namespace

std::vector<PyMethodDef> scene_ssao_methods() {
  return {
      method<ssao_enabled>("Scene.ssao_enabled", "($self)"),
      method<set_ssao_enabled>("Scene.set_ssao_enabled", "($self, enabled)"),
      // The text shows bias's usual value; the caller still passes all three.
      method<set_ssao_parameters>("Scene.set_ssao_parameters", "($self, radius, intensity, bias=0.025)", "", 3),
      method<get_ssao_parameters>("Scene.get_ssao_parameters", "($self)"),
  };
}

}  // namespace mervane::py
