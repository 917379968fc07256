// Scene ground plane methods.
#include "scene/ground_plane.hpp"

#include <array>
#include <memory>
#include <string>

#include "py/scene/scene_object.hpp"
#include "scene/feature_setup.hpp"

namespace mervane::py {
namespace {

// Every ground plane setter and getter below goes through this lookup. It raises RuntimeError when
// the slot is empty, which is the case before enable_ground_plane() and after
// disable_ground_plane() resets it.
scene::GroundPlaneRenderer& ground_plane(scene::Scene& s) {
  if (!s.slots.ground_plane) raise_runtime_error("Ground plane not enabled. Call enable_ground_plane() first.");
  return *s.slots.ground_plane;
}

// Arguments converted (each finite) first, then the renderer looked up,
// changed and its uniform copy refreshed.
template <size_t N, class Apply>
PyObject* set_floats(PyObject* self, const Args& a, Apply&& apply) {
  // The setter lambdas share this path. All N arguments are converted before the renderer is
  // looked up, so a bad argument raises while the params are still unchanged.
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Zero-filled so the array is fully initialised before the loop overwrites each of its N
  // entries.
  std::array<float, N> v{};
  for (size_t i = 0; i < N; ++i) v[i] = finite_arg<float>(a[i]);
  scene::GroundPlaneRenderer& g = ground_plane(*me->native);
  // The lambda only writes fields of params. The update_uniforms() call after it is what makes the
  // change reach the renderer's uniform copy, so a new setter must not skip it.
  apply(g.params, v);
  g.update_uniforms();
  Py_RETURN_NONE;
}

// Builds a fresh renderer from the scene cache. Any renderer already in the slot is replaced, so
// settings made on the old one are not carried over.
PyObject* enable_ground_plane(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  auto made = scene::build_feature<scene::GroundPlaneRenderer>(s, "Ground plane", [&] {
    // The pass variant is chosen from the scene's current sample count at the time of enabling.
    return scene::GroundPlaneRenderer::create(*s.cache, scene::main_pass_variant(s.sample_count));
  });
  // On failure this raises before the slot or the flag is touched, so a failed enable leaves the
  // previous state as it was.
  if (!made) raise_runtime_error(made.error());
  // The slot is filled before the flag is set, so the flag only becomes true once a renderer is
  // stored.
  s.slots.ground_plane = std::move(made).value();
  s.flags.ground_plane_enabled = true;
  Py_RETURN_NONE;
}

// This works whether or not the plane was enabled. Afterwards every setter raises "not enabled"
// until enable_ground_plane() runs again.
PyObject* disable_ground_plane(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.ground_plane_enabled = false;
  me->native->slots.ground_plane.reset();
  Py_RETURN_NONE;
}

// Reports true only when both the flag and the slot are set. Mode 'disabled' still counts as
// enabled here, because it keeps the renderer.
PyObject* is_ground_plane_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.ground_plane_enabled && me->native->slots.ground_plane != nullptr);
}

// The name is converted before the lookup, so a non-string raises before the "not enabled" check.
// An unknown name raises ValueError with params untouched. 'disabled' only sets g.enabled to false
// and keeps the renderer, unlike disable_ground_plane().
PyObject* set_ground_plane_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::GroundPlaneRenderer& g = ground_plane(*me->native);
  const auto mode = scene::parse_ground_plane_mode(name);
  if (!mode) raise_value_error("Mode must be one of: 'disabled', 'solid', 'grid', 'checkerboard'");
  g.params.mode = *mode;
  g.enabled = *mode != scene::GroundPlaneMode::Disabled;
  g.update_uniforms();
  Py_RETURN_NONE;
}

// An unknown preset name raises ValueError instead of refreshing the uniforms.
PyObject* set_ground_plane_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::GroundPlaneRenderer& g = ground_plane(*me->native);
  if (!scene::apply_ground_plane_preset(g.params, name))
    raise_value_error("Preset must be one of: 'engineering', 'architectural', 'simple'");
  g.update_uniforms();
  Py_RETURN_NONE;
}

PyObject* set_ground_plane_height(PyObject* self, const Args& a) {
  return set_floats<1>(self, a, [](auto& p, const auto& v) { p.height = v[0]; });
}
PyObject* set_ground_plane_size(PyObject* self, const Args& a) {
  return set_floats<1>(self, a, [](auto& p, const auto& v) { p.size = v[0]; });
}
PyObject* set_ground_plane_z_bias(PyObject* self, const Args& a) {
  return set_floats<1>(self, a, [](auto& p, const auto& v) { p.z_bias = v[0]; });
}
PyObject* set_ground_plane_grid_spacing(PyObject* self, const Args& a) {
  // The comma operator makes both assignments: v[0] is the major value and v[1] the minor one. The
  // same layout holds for the width setter below.
  return set_floats<2>(self, a, [](auto& p, const auto& v) { p.major_spacing = v[0], p.minor_spacing = v[1]; });
}
PyObject* set_ground_plane_grid_width(PyObject* self, const Args& a) {
  return set_floats<2>(self, a, [](auto& p, const auto& v) { p.major_width = v[0], p.minor_width = v[1]; });
}
// The arguments are r, g, b, alpha. For example (0.2, 0.3, 0.4, 0.8) gives albedo (0.2, 0.3, 0.4)
// and alpha 0.8.
PyObject* set_ground_plane_color(PyObject* self, const Args& a) {
  return set_floats<4>(self, a, [](auto& p, const auto& v) {
    for (int i = 0; i < 3; ++i) p.albedo[i] = v[i];
    p.alpha = v[3];
  });
}
// The arguments are split in halves of four. For example (1,0,0,0.5, 0,0,1,0.25) gives major_color
// (1,0,0), major_alpha 0.5, minor_color (0,0,1) and minor_alpha 0.25, because the minor values are
// read at 4 + i and index 7.
PyObject* set_ground_plane_grid_colors(PyObject* self, const Args& a) {
  return set_floats<8>(self, a, [](auto& p, const auto& v) {
    for (int i = 0; i < 3; ++i) p.major_color[i] = v[i], p.minor_color[i] = v[4 + i];
    p.major_alpha = v[3];
    p.minor_alpha = v[7];
  });
}

// Returns only height, major spacing, minor spacing and z_bias as four floats. Size, widths,
// colours and mode are not reported.
PyObject* get_ground_plane_params(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::GroundPlaneParams& p = ground_plane(*me->native).params;
  return to_py(std::array<double, 4>{p.height, p.major_spacing, p.minor_spacing, p.z_bias});
}

}  // namespace

// These are the Python-visible names and signatures. Each entry binds one of the functions above.
std::vector<PyMethodDef> scene_ground_plane_methods() {
  return {
      method<enable_ground_plane>("Scene.enable_ground_plane", "($self)"),
      method<disable_ground_plane>("Scene.disable_ground_plane", "($self)"),
      method<is_ground_plane_enabled>("Scene.is_ground_plane_enabled", "($self)"),
      method<set_ground_plane_mode>("Scene.set_ground_plane_mode", "($self, mode)"),
      method<set_ground_plane_height>("Scene.set_ground_plane_height", "($self, height)"),
      method<set_ground_plane_size>("Scene.set_ground_plane_size", "($self, size)"),
      method<set_ground_plane_grid_spacing>("Scene.set_ground_plane_grid_spacing",
                                            "($self, major_spacing, minor_spacing)"),
      method<set_ground_plane_grid_width>("Scene.set_ground_plane_grid_width", "($self, major_width, minor_width)"),
      method<set_ground_plane_color>("Scene.set_ground_plane_color", "($self, r, g, b, alpha)"),
      method<set_ground_plane_grid_colors>(
          "Scene.set_ground_plane_grid_colors",
          "($self, major_r, major_g, major_b, major_alpha, minor_r, minor_g, minor_b, minor_alpha)"),
      method<set_ground_plane_z_bias>("Scene.set_ground_plane_z_bias", "($self, z_bias)"),
      method<set_ground_plane_preset>("Scene.set_ground_plane_preset", "($self, preset)"),
      method<get_ground_plane_params>("Scene.get_ground_plane_params", "($self)"),
  };
}

}  // namespace mervane::py
