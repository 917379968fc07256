// Scene bloom, SSGI and SSR switches and settings (applied on the CPU to the
// read-back frame).
#include <optional>

#include "py/lighting/screen_space.hpp"
#include "py/scene/scene_object.hpp"
#include "scene/postfx_cpu.hpp"

namespace mervane::py {
namespace {

// One template produces every plain enable/disable pair. For example, set_flag<&F::ssgi_enabled,
// true> sets flags.ssgi_enabled to true.
template <bool scene::Flags::*flag, bool on>
PyObject* set_flag(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.*flag = on;
  Py_RETURN_NONE;
}

// Reads the same pointer-to-member flag through a shared, read-only borrow.
template <bool scene::Flags::*flag>
PyObject* get_flag(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(me->native->flags.*flag);
}

// Bloom state lives both in the Scene flag and in bloom_settings.enabled. Both are written so that
// is_bloom_enabled and the "enabled" key of get_bloom_settings agree.
template <bool on>
PyObject* switch_bloom(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.bloom_enabled = on;
  me->native->bloom_settings.enabled = on;
  Py_RETURN_NONE;
}

// Every given value is first checked for finiteness. Each value is then range-checked and stored
// in order threshold, softness, strength, radius. A failing check raises after the earlier fields
// have already been written, and absent arguments leave their fields unchanged.
PyObject* set_bloom_settings(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  std::optional<float> v[4];
  for (size_t i = 0; i < 4; ++i)
    if (a[i].given()) v[i] = finite_arg<float>(a[i]);
  scene::BloomSettings& b = me->native->bloom_settings;
  struct Field {
    float scene::BloomSettings::*field;
    // Each check returns an error text to raise, or null when the value is accepted.
    const char* (*check)(float);
  };
  // The order matches the arguments a[0]..a[3].
  static constexpr Field fields[] = {{&scene::BloomSettings::threshold, scene::check_bloom_threshold},
                                     {&scene::BloomSettings::softness, scene::check_bloom_softness},
                                     {&scene::BloomSettings::strength, scene::check_bloom_strength},
                                     {&scene::BloomSettings::radius, scene::check_bloom_radius}};
  for (size_t i = 0; i < 4; ++i) {
    if (!v[i]) continue;
    if (const char* e = fields[i].check(*v[i])) raise_value_error(e);
    b.*fields[i].field = *v[i];
  }
  Py_RETURN_NONE;
}

PyObject* get_bloom_settings(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::BloomSettings& b = me->native->bloom_settings;
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "enabled", b.enabled);
  dict_set(d.get(), "threshold", b.threshold);
  dict_set(d.get(), "softness", b.softness);
  dict_set(d.get(), "strength", b.strength);
  dict_set(d.get(), "radius", b.radius);
  return d.release();
}

PyObject* set_ssgi_settings(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // A copy is taken and validated as a whole, so a rejected settings object changes nothing.
  const lighting::SSGISettings s = *borrow_arg<lighting::SSGISettings>(a[0]);
  if (const char* e = scene::check_ssgi_settings(s)) raise_value_error(e);
  me->native->ssgi_settings = s;
  Py_RETURN_NONE;
}

PyObject* get_ssgi_settings(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const lighting::SSGISettings& s = me->native->ssgi_settings;
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "ray_steps", s.ray_steps);
  dict_set(d.get(), "ray_radius", s.ray_radius);
  dict_set(d.get(), "ray_thickness", s.ray_thickness);
  dict_set(d.get(), "intensity", s.intensity);
  dict_set(d.get(), "temporal_alpha", s.temporal_alpha);
  dict_set(d.get(), "use_half_res", s.use_half_res);
  dict_set(d.get(), "ibl_fallback", s.ibl_fallback);
  return d.release();
}

PyObject* set_ssr_settings(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // As with SSGI, nothing is stored unless check_ssr_settings accepts the whole copy.
  const lighting::SSRSettings s = *borrow_arg<lighting::SSRSettings>(a[0]);
  if (const char* e = scene::check_ssr_settings(s)) raise_value_error(e);
  me->native->ssr_settings = s;
  Py_RETURN_NONE;
}

PyObject* get_ssr_settings(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const lighting::SSRSettings& s = me->native->ssr_settings;
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "max_steps", s.max_steps);
  dict_set(d.get(), "max_distance", s.max_distance);
  dict_set(d.get(), "thickness", s.thickness);
  dict_set(d.get(), "stride", s.stride);
  dict_set(d.get(), "intensity", s.intensity);
  dict_set(d.get(), "roughness_fade", s.roughness_fade);
  dict_set(d.get(), "edge_fade", s.edge_fade);
  dict_set(d.get(), "temporal_alpha", s.temporal_alpha);
  return d.release();
}

// Docstrings passed to method() in the table below.
constexpr const char* kSetBloomDoc =
    "Apply bloom settings.\n\n"
    "Parameters\n----------\n"
    "threshold : float\n    Brightness threshold for bloom extraction (>= 0).\n"
    "softness : float\n    Threshold transition softness in [0, 1].\n"
    "strength : float\n    Bloom intensity when compositing (>= 0).\n"
    "radius : float\n    Blur radius multiplier (> 0).";
constexpr const char* kSetSsgiDoc =
    "Apply SSGI settings. Validates before storing.\n\n"
    "Parameters\n----------\n"
    "settings : SSGISettings\n    The SSGI configuration to apply.";
constexpr const char* kSetSsrDoc =
    "Apply SSR settings. Validates before storing.\n\n"
    "Parameters\n----------\n"
    "settings : SSRSettings\n    The SSR configuration to apply.";

using F = scene::Flags;

}  // namespace

// Each entry gives the Python name, signature and one-line docstring.
std::vector<PyMethodDef> scene_post_effect_methods() {
  return {
      method<switch_bloom<true>>("Scene.enable_bloom", "($self)", "Enable bloom post-processing."),
      method<switch_bloom<false>>("Scene.disable_bloom", "($self)", "Disable bloom post-processing."),
      method<get_flag<&F::bloom_enabled>>("Scene.is_bloom_enabled", "($self)", "Query whether bloom is enabled."),
      method<set_bloom_settings>("Scene.set_bloom_settings",
                                 "($self, threshold=1.5, softness=0.5, strength=0.3, radius=1.0)", kSetBloomDoc),
      method<get_bloom_settings>("Scene.get_bloom_settings", "($self)", "Return current bloom settings as a dict."),
      method<set_flag<&F::ssgi_enabled, true>>("Scene.enable_ssgi", "($self)",
                                               "Enable screen-space global illumination."),
      method<set_flag<&F::ssgi_enabled, false>>("Scene.disable_ssgi", "($self)",
                                                "Disable screen-space global illumination."),
      method<get_flag<&F::ssgi_enabled>>("Scene.is_ssgi_enabled", "($self)", "Query whether SSGI is enabled."),
      method<set_ssgi_settings>("Scene.set_ssgi_settings", "($self, settings)", kSetSsgiDoc),
      method<get_ssgi_settings>("Scene.get_ssgi_settings", "($self)", "Return current SSGI settings as a dict."),
      method<set_flag<&F::ssr_enabled, true>>("Scene.enable_ssr", "($self)", "Enable screen-space reflections."),
      method<set_flag<&F::ssr_enabled, false>>("Scene.disable_ssr", "($self)", "Disable screen-space reflections."),
      method<get_flag<&F::ssr_enabled>>("Scene.is_ssr_enabled", "($self)", "Query whether SSR is enabled."),
      method<set_ssr_settings>("Scene.set_ssr_settings", "($self, settings)", kSetSsrDoc),
      method<get_ssr_settings>("Scene.get_ssr_settings", "($self)", "Return current SSR settings as a dict."),
  };
}

}  // namespace mervane::py
