// Scene water surface, shoreline foam and water mask methods.
#include "scene/water_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "gpu/device.hpp"
#include "py/numpy.hpp"
#include "py/scene/scene_object.hpp"
#include "util/finite.hpp"
#include "scene/feature_setup.hpp"

namespace mervane::py {
namespace {

// Every water method except enable, disable and the query goes through here. Without a renderer
// they raise RuntimeError naming enable_water_surface.
scene::WaterSurfaceRenderer& water(scene::Scene& s) {
  if (!s.slots.water_surface) raise_runtime_error("Water surface not enabled. Call enable_water_surface() first.");
  return *s.slots.water_surface;
}

constexpr Stored kFinite = Stored::finite, kAtLeast = Stored::at_least, kClamped = Stored::clamped;

// Arguments converted first, one kind each, then the renderer looked up,
// changed and its uniform copy refreshed.
template <Stored... Kinds, class Apply>
PyObject* set_floats(PyObject* self, const Args& a, Apply&& apply) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // v holds one float per Kind, in argument order. A failed conversion raises before the renderer
  // is looked up.
  const auto v = stored_floats<Kinds...>(a);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  apply(w.params, v);
  // The uniform copy is refreshed after every change, so it follows params.
  w.update_uniforms();
  Py_RETURN_NONE;
}

// The renderer is built with the cache, the queue and the main pass variant for the scene's
// current sample count. On failure the slot and flag are left unchanged; on success any earlier
// renderer is replaced.
PyObject* enable_water_surface(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  auto made = scene::build_feature<scene::WaterSurfaceRenderer>(s, "Water surface", [&] {
    return scene::WaterSurfaceRenderer::create(*s.cache, s.queue.get(), scene::main_pass_variant(s.sample_count));
  });
  if (!made) raise_runtime_error(made.error());
  s.slots.water_surface = std::move(made).value();
  s.flags.water_surface_enabled = true;
  Py_RETURN_NONE;
}

// The flag is cleared and the renderer is dropped, so all water parameters, the mask and the foam
// settings are lost.
PyObject* disable_water_surface(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.water_surface_enabled = false;
  me->native->slots.water_surface.reset();
  Py_RETURN_NONE;
}

// This is true only when the flag is set and a renderer exists.
PyObject* is_water_surface_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.water_surface_enabled && me->native->slots.water_surface != nullptr);
}

// Disabled clears params.enabled, and each other mode sets it. An unknown name raises ValueError
// before either field is written.
PyObject* set_water_surface_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  const auto mode = scene::parse_water_surface_mode(name);
  if (!mode) raise_value_error("Mode must be one of: 'disabled', 'transparent', 'reflective', 'animated'");
  w.params.mode = *mode;
  w.params.enabled = *mode != scene::WaterSurfaceMode::Disabled;
  w.update_uniforms();
  Py_RETURN_NONE;
}

// apply_water_preset reports an unknown name by returning false, which raises ValueError. The
// uniforms are refreshed only after a preset has applied.
PyObject* set_water_preset(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  if (!scene::apply_water_preset(w.params, name)) raise_value_error("Preset must be one of: 'ocean', 'lake', 'river'");
  w.update_uniforms();
  Py_RETURN_NONE;
}

PyObject* set_water_surface_height(PyObject* self, const Args& a) {
  // Height and size each take one finite float, stored as given.
  return set_floats<kFinite>(self, a, [](auto& p, const auto& v) { p.height = v[0]; });
}
PyObject* set_water_surface_size(PyObject* self, const Args& a) {
  return set_floats<kFinite>(self, a, [](auto& p, const auto& v) { p.size = v[0]; });
}
PyObject* set_water_base_color(PyObject* self, const Args& a) {
  // The three finite floats are copied in order into base_color.
  return set_floats<kFinite, kFinite, kFinite>(
      self, a, [](auto& p, const auto& v) { std::copy(v.begin(), v.end(), p.base_color); });
}
PyObject* set_water_hue_shift(PyObject* self, const Args& a) {
  return set_floats<kFinite>(self, a, [](auto& p, const auto& v) { p.hue_shift = v[0]; });
}
PyObject* set_water_tint(PyObject* self, const Args& a) {
  // The first three values go into tint and the fourth into tint_strength.
  return set_floats<kFinite, kFinite, kFinite, kFinite>(self, a, [](auto& p, const auto& v) {
    std::copy(v.begin(), v.begin() + 3, p.tint);
    p.tint_strength = v[3];
  });
}
PyObject* set_water_alpha(PyObject* self, const Args& a) {
  // Alpha is converted as clamped and then held to [0, 1] by clamp_or_low.
  return set_floats<kClamped>(self, a, [](auto& p, const auto& v) { p.alpha = clamp_or_low(v[0], 0.0f, 1.0f); });
}
PyObject* set_water_wave_params(PyObject* self, const Args& a) {
  return set_floats<kFinite, kFinite, kFinite>(self, a, [](auto& p, const auto& v) {
    // The comma operator assigns amplitude, frequency and speed in order.
    p.amplitude = v[0], p.frequency = v[1], p.speed = v[2];
  });
}
PyObject* set_water_flow_direction(PyObject* self, const Args& a) {
  // A zero vector keeps its zeros instead of dividing by zero.
  return set_floats<kFinite, kFinite>(self, a, [](auto& p, const auto& v) {
    // The direction is scaled to unit length. For example, (3, 4) has len2 = 25 and inv = 0.2,
    // giving (0.6, 0.8).
    const float len2 = v[0] * v[0] + v[1] * v[1];
    const float inv = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    p.flow[0] = v[0] * inv, p.flow[1] = v[1] * inv;
  });
}
PyObject* set_water_lighting_params(PyObject* self, const Args& a) {
  return set_floats<kFinite, kFinite, kFinite, kFinite>(self, a, [](auto& p, const auto& v) {
    // The four lighting values are stored as given, once each is finite.
    p.reflection_strength = v[0], p.refraction_strength = v[1], p.fresnel_power = v[2], p.roughness = v[3];
  });
}

PyObject* update_water_animation(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float dt = finite_arg<float>(a[0]);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  // The new time is checked before it is stored, so a failed step leaves both copies of the time
  // unchanged.
  const float time = w.params.time + dt;
  require_finite(time, "water time");  // a finite step can still overflow it
  w.params.time = time;
  // Only the time slot of the uniform copy is written here; update_uniforms is not called.
  w.uniforms.wave_params[3] = time;
  Py_RETURN_NONE;
}

PyObject* get_water_surface_params(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::WaterSurfaceParams& p = water(*me->native).params;
  // This returns (height, alpha, hue_shift, tint_strength) widened to double.
  return to_py(std::array<double, 4>{p.height, p.alpha, p.hue_shift, p.tint_strength});
}

// Enable and disable share this path. It needs the renderer and changes only the foam flag.
PyObject* switch_foam(PyObject* self, bool on) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  w.params.foam = on;
  w.update_uniforms();
  Py_RETURN_NONE;
}
PyObject* enable_shoreline_foam(PyObject* self, const Args&) { return switch_foam(self, true); }
PyObject* disable_shoreline_foam(PyObject* self, const Args&) { return switch_foam(self, false); }

PyObject* set_shoreline_foam_params(PyObject* self, const Args& a) {
  // Width is floored at 0, intensity is held to [0, 1], and noise scale is floored at 1.
  return set_floats<kAtLeast, kClamped, kAtLeast>(self, a, [](auto& p, const auto& v) {
    p.foam_width = max_or_low(v[0], 0.0f);
    p.foam_intensity = clamp_or_low(v[1], 0.0f, 1.0f);
    p.foam_noise_scale = max_or_low(v[2], 1.0f);
  });
}

PyObject* set_water_surface_debug_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const uint32_t mode = arg<uint32_t>(a[0]);
  scene::WaterSurfaceRenderer& w = water(*me->native);
  // The mode is stored without a range check; the values listed in kDebugModeDoc are the ones it
  // documents.
  w.params.debug_mode = mode;
  w.update_uniforms();
  Py_RETURN_NONE;
}

PyObject* set_water_mask(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  PyObject* o = a[0].object;
  const bool is_bool = is_array_of(o, NPY_BOOL);
  // Thanks to short-circuiting, PyArray_NDIM is read only after the dtype check passes, so it
  // always sees a numpy array.
  if ((!is_bool && !is_array_of(o, NPY_UINT8)) || PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) != 2)
    raise_type_error("mask must be a 2D numpy array of dtype uint8 or bool");
  scene::Scene& s = *me->native;
  scene::WaterSurfaceRenderer& w = water(s);
  ArrayIn<uint8_t> mask(o);
  const uint64_t rows = uint64_t(mask.shape(0)), columns = uint64_t(mask.shape(1));
  const uint32_t max_side = gpu::device_limits(s.device.get()).maxTextureDimension2D;
  // Each side must be between 1 and the device's maxTextureDimension2D. With a limit of 8192,
  // shapes (0, 10) and (9000, 10) both raise ValueError.
  if (rows == 0 || columns == 0 || rows > max_side || columns > max_side)
    raise_value_error("mask sides must be between 1 and " + std::to_string(max_side) + ", got (" +
                      std::to_string(rows) + ", " + std::to_string(columns) + ")");
  // The copy cap is max_side squared, computed in 64 bits so the product of two 32-bit sides
  // cannot wrap.
  std::vector<uint8_t> bytes = mask.to_vector({uint64_t(max_side) * max_side, a[0].name});
  if (is_bool)
    for (uint8_t& b : bytes) b = b ? 255 : 0;
  // Width is columns and height is rows. An upload failure raises RuntimeError with the scene's
  // message.
  if (auto ok = w.set_mask(s.device.get(), s.queue.get(), bytes, uint32_t(columns), uint32_t(rows)); !ok)
    raise_runtime_error("Water mask upload failed: " + ok.error().message);
  Py_RETURN_NONE;
}

// This is the docstring for set_water_surface_debug_mode, attached in the table below.
constexpr const char* kDebugModeDoc =
    "Set water surface debug mode.\n\n"
    "- 0: Normal rendering (default)\n"
    "- 100: Binary water mask (blue = water, gray = land)\n"
    "- 101: Shore-distance scalar (falsecolor ramp with white shoreline ring)\n"
    "- 102: IBL specular isolation (land = black, water shows compressed HDR fresnel)";

}  // namespace

std::vector<PyMethodDef> scene_water_surface_methods() {
  return {
      method<enable_water_surface>("Scene.enable_water_surface", "($self)"),
      method<disable_water_surface>("Scene.disable_water_surface", "($self)"),
      method<is_water_surface_enabled>("Scene.is_water_surface_enabled", "($self)"),
      method<set_water_surface_mode>("Scene.set_water_surface_mode", "($self, mode)"),
      method<set_water_surface_height>("Scene.set_water_surface_height", "($self, height)"),
      method<set_water_surface_size>("Scene.set_water_surface_size", "($self, size)"),
      method<set_water_base_color>("Scene.set_water_base_color", "($self, r, g, b)"),
      method<set_water_hue_shift>("Scene.set_water_hue_shift", "($self, hue_shift)"),
      method<set_water_tint>("Scene.set_water_tint", "($self, r, g, b, strength)"),
      method<set_water_alpha>("Scene.set_water_alpha", "($self, alpha)"),
      method<set_water_wave_params>("Scene.set_water_wave_params", "($self, amplitude, frequency, speed)"),
      method<set_water_flow_direction>("Scene.set_water_flow_direction", "($self, direction_x, direction_y)"),
      method<set_water_lighting_params>("Scene.set_water_lighting_params",
                                        "($self, reflection_strength, refraction_strength, fresnel_power, roughness)"),
      method<set_water_preset>("Scene.set_water_preset", "($self, preset)"),
      method<update_water_animation>("Scene.update_water_animation", "($self, delta_time)"),
      method<get_water_surface_params>("Scene.get_water_surface_params", "($self)"),
      method<enable_shoreline_foam>("Scene.enable_shoreline_foam", "($self)"),
      method<disable_shoreline_foam>("Scene.disable_shoreline_foam", "($self)"),
      method<set_shoreline_foam_params>("Scene.set_shoreline_foam_params", "($self, width_px, intensity, noise_scale)"),
      method<set_water_mask>("Scene.set_water_mask", "($self, mask)"),
      method<set_water_surface_debug_mode>("Scene.set_water_surface_debug_mode", "($self, mode)", kDebugModeDoc),
  };
}

}  // namespace mervane::py
