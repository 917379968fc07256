// Scene order-independent transparency: enabling with a mode and quality,
// the mode and quality queries, statistics, and the short `*_oit` forms.
#include <optional>
#include <string>

#include "py/scene/scene_object.hpp"
#include "scene/dual_source_oit.hpp"
#include "scene/feature_setup.hpp"

namespace mervane::py {
namespace {

using scene::DualSourceOITRenderer;
using scene::OitMode;
using scene::OitQuality;

// Shared by enable_dual_source_oit and set_dual_source_oit_quality.
constexpr const char* kBadQuality = "Invalid quality. Use 'low', 'medium', 'high', or 'ultra'.";

// Raises when the slot is empty, which is the case after either disable call, since switch_off
// drops the renderer.
DualSourceOITRenderer& oit_of(scene::Scene& s) {
  if (!s.slots.dual_source_oit)
    raise_runtime_error("Dual-source OIT not enabled. Call enable_dual_source_oit() first.");
  return *s.slots.dual_source_oit;
}

// Every renderer made here targets RGBA8UnormSrgb; only the size varies between callers.
gpu::Expected<DualSourceOITRenderer> make_renderer(const scene::Scene& s, uint32_t width, uint32_t height) {
  return DualSourceOITRenderer::create(*s.cache, s.adapter.get(), width, height, WGPUTextureFormat_RGBA8UnormSrgb);
}

// A new renderer at the Scene's size replaces the slot's.
void enable_with(scene::Scene& s, OitMode mode, OitQuality quality) {
  // The renderer is built at the Scene's current width and height; a build error raises before the
  // slot changes, so the previous renderer stays.
  auto made = scene::build_feature<DualSourceOITRenderer>(s, "Dual-source OIT",
                                                          [&] { return make_renderer(s, s.width, s.height); });
  if (!made) raise_runtime_error(made.error());
  // Mode and quality are applied before the renderer goes into the slot.
  scene::configure_oit(**made, mode, quality);
  s.slots.dual_source_oit = std::move(made).value();
  s.flags.dual_source_oit_enabled = true;
}

// Clears both the flag and the slot, so enabled() turns false and oit_of raises afterwards.
void switch_off(scene::Scene& s) {
  s.flags.dual_source_oit_enabled = false;
  s.slots.dual_source_oit.reset();
}

PyObject* enable_dual_source_oit(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // None and an absent argument both read as no name, which selects Automatic mode and Medium
  // quality below.
  const auto mode_name = arg_or<std::optional<std::string>>(a[0], std::nullopt);
  const auto quality_name = arg_or<std::optional<std::string>>(a[1], std::nullopt);
  // Passes false, where set_dual_source_oit_mode passes true and its error text also lists
  // 'disabled'.
  const auto mode = mode_name ? scene::oit_mode_code(*mode_name, false) : OitMode::Automatic;
  if (!mode) raise_value_error("Invalid mode. Use 'dual_source', 'wboit_fallback', or 'automatic'.");
  const auto quality = quality_name ? scene::oit_quality_code(*quality_name) : OitQuality::Medium;
  if (!quality) raise_value_error(kBadQuality);
  enable_with(*me->native, *mode, *quality);
  Py_RETURN_NONE;
}

PyObject* disable_dual_source_oit(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  switch_off(*me->native);
  Py_RETURN_NONE;
}

PyObject* disable_oit(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  switch_off(*me->native);
  Py_RETURN_NONE;
}

// Both must hold; enable_with sets them together and switch_off clears them together.
bool enabled(const scene::Scene& s) { return s.flags.dual_source_oit_enabled && s.slots.dual_source_oit; }

PyObject* is_dual_source_oit_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(enabled(*me->native));
}

PyObject* is_oit_enabled(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(enabled(*me->native));
}

PyObject* set_dual_source_oit_mode(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  DualSourceOITRenderer& r = oit_of(*me->native);
  const auto mode = scene::oit_mode_code(name, true);
  if (!mode) raise_value_error("Invalid mode. Use 'dual_source', 'wboit_fallback', 'automatic', or 'disabled'.");
  // Acts on the existing renderer; no new one is built here.
  scene::set_oit_mode(r, *mode);
  Py_RETURN_NONE;
}

PyObject* get_dual_source_oit_mode(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(std::string(scene::oit_mode_name(oit_of(*me->native))));
}

PyObject* set_dual_source_oit_quality(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string name = arg<std::string>(a[0]);
  DualSourceOITRenderer& r = oit_of(*me->native);
  const auto quality = scene::oit_quality_code(name);
  if (!quality) raise_value_error(kBadQuality);
  scene::set_oit_quality(r, *quality);
  Py_RETURN_NONE;
}

PyObject* get_dual_source_oit_quality(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  return to_py(std::string(scene::oit_quality_name(oit_of(*me->native).quality)));
}

PyObject* is_dual_source_supported(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::Scene& s = *me->native;
  // When a renderer is present, its own supported flag is the answer.
  if (s.slots.dual_source_oit) return to_py(s.slots.dual_source_oit->supported);
  // Otherwise a 256 by 256 renderer is built only to read its supported flag; it is never stored
  // and is freed when this call returns.
  auto probe = scene::build_feature<DualSourceOITRenderer>(s, "Dual-source OIT",
                                                           [&] { return make_renderer(s, 256, 256); });
  if (!probe) raise_runtime_error(probe.error());
  return to_py((*probe)->supported);
}

PyObject* get_dual_source_oit_stats(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  // The six items are counters 0 to 2, then values 0 to 2.
  const scene::DualSourceOITStats& st = oit_of(*me->native).stats;
  PyRef out = check(PyTuple_New(6));
  for (Py_ssize_t i = 0; i < 3; ++i) {
    // Each release hands the new reference to the tuple, because PyTuple_SET_ITEM steals it.
    PyTuple_SET_ITEM(out.get(), i, check(to_py(st.counters[i])).release());
    PyTuple_SET_ITEM(out.get(), i + 3, check(to_py(st.values[i])).release());
  }
  return out.release();
}

PyObject* enable_oit(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Absent or None means "auto".
  const std::string name = arg_or<std::optional<std::string>>(a[0], std::nullopt).value_or("auto");
  scene::Scene& s = *me->native;
  // These two names turn OIT off rather than raising, so enable_oit("standard") acts like
  // disable_oit.
  if (name == "standard" || name == "disabled") {
    switch_off(s);
    Py_RETURN_NONE;
  }
  std::optional<OitMode> mode;
  // The short names differ from the long forms: "wboit" here stands for WboitFallback and "auto"
  // for Automatic.
  if (name == "auto") mode = OitMode::Automatic;
  if (name == "wboit") mode = OitMode::WboitFallback;
  if (name == "dual_source") mode = OitMode::DualSource;
  if (!mode)
    raise_value_error("Invalid OIT mode '" + name + "'. Use 'standard', 'wboit', 'dual_source', or 'auto'.");
  // Quality is always Medium, and a new renderer replaces the old one, so a quality set earlier is
  // not kept.
  enable_with(s, *mode, OitQuality::Medium);
  Py_RETURN_NONE;
}

PyObject* get_oit_mode(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  const scene::Scene& s = *me->native;
  // Reports "disabled" unless both the flag and the renderer are present.
  if (!enabled(s)) return to_py(std::string("disabled"));
  const std::string_view name = scene::oit_mode_name(*s.slots.dual_source_oit);
  // Maps "wboit_fallback" to the short "wboit" used by enable_oit; every other name passes
  // unchanged.
  return to_py(std::string(name == "wboit_fallback" ? "wboit" : name));
}

PyObject* set_dual_source_oit_params(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  (void)finite_floats<4>(a);
  oit_of(*me->native);
  Py_RETURN_NONE;
}

constexpr const char* kEnableOitDoc =
    "Enable Order-Independent Transparency for correct rendering of overlapping\n"
    "transparent surfaces (water, volumetrics, vector overlays).\n\n"
    "This is the recommended way to enable OIT. It automatically selects\n"
    "dual-source blending if hardware supports it, otherwise falls back to WBOIT.\n\n"
    "Args:\n"
    "    mode: Optional transparency mode ('standard', 'wboit', 'auto'). Default: 'auto'\n\n"
    "Example:\n"
    "    scene.enable_oit()  # automatic mode selection\n"
    "    scene.enable_oit('wboit')  # force weighted-blended OIT";

}  // namespace

// Only the four short *_oit entries carry docstrings; enable_dual_source_oit's None defaults lead
// to Automatic mode and Medium quality.
std::vector<PyMethodDef> scene_dual_source_oit_methods() {
  return {
      method<enable_dual_source_oit>("Scene.enable_dual_source_oit", "($self, mode=None, quality=None)"),
      method<disable_dual_source_oit>("Scene.disable_dual_source_oit", "($self)"),
      method<is_dual_source_oit_enabled>("Scene.is_dual_source_oit_enabled", "($self)"),
      method<set_dual_source_oit_mode>("Scene.set_dual_source_oit_mode", "($self, mode)"),
      method<get_dual_source_oit_mode>("Scene.get_dual_source_oit_mode", "($self)"),
      method<set_dual_source_oit_quality>("Scene.set_dual_source_oit_quality", "($self, quality)"),
      method<get_dual_source_oit_quality>("Scene.get_dual_source_oit_quality", "($self)"),
      method<is_dual_source_supported>("Scene.is_dual_source_supported", "($self)"),
      method<get_dual_source_oit_stats>("Scene.get_dual_source_oit_stats", "($self)"),
      method<set_dual_source_oit_params>(
          "Scene.set_dual_source_oit_params",
          "($self, _alpha_correction, _depth_weight_scale, _max_fragments, _premultiply_factor)"),
      method<enable_oit>("Scene.enable_oit", "($self, mode='auto')", kEnableOitDoc),
      method<disable_oit>("Scene.disable_oit", "($self)",
                          "Disable Order-Independent Transparency, reverting to standard alpha blending."),
      method<is_oit_enabled>("Scene.is_oit_enabled", "($self)",
                             "Check if Order-Independent Transparency is currently enabled."),
      method<get_oit_mode>("Scene.get_oit_mode", "($self)",
                           "Get current OIT mode as a string ('auto', 'wboit', 'dual_source', or 'disabled')."),
  };
}

}  // namespace mervane::py
