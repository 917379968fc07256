// Scene overlay methods: the raster overlay, the altitude ramp, GPU contours,
// the native overlay switches and the terrain switch. Arguments and images
// are all checked before anything changes.
#include "scene/overlays.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "gpu/device.hpp"
#include "py/numpy.hpp"
#include "py/scene/scene_object.hpp"
#include "util/finite.hpp"

namespace mervane::py {

// Checks the argument in this order before copying any pixel: uint8 dtype, rank 3, a channel count
// from the caller's list, then the scene's size limit. The result is a packed RGBA buffer of w*h*4
// bytes. Both callers in this file pass {3, 4}.
scene::Rgba8Image image_to_rgba8(const scene::Scene& s, const Arg& a, std::initializer_list<int> channels,
                                 const char* rank_error, const char* channel_error) {
  if (!is_array_of(a.object, NPY_UINT8)) raise_type_error("Expected numpy uint8 array HxWxC");
  ArrayIn<uint8_t> img(a.object);
  if (img.ndim() != 3) raise_value_error(rank_error);
  const npy_intp c = img.shape(2);
  if (std::find(channels.begin(), channels.end(), c) == channels.end()) raise_value_error(channel_error);
  // Each dimension is capped at UINT32_MAX before the cast, so an oversized axis cannot wrap to a
  // small value and slip past check_image_size.
  const auto side = [](npy_intp n) { return static_cast<uint32_t>(std::min<npy_intp>(n, UINT32_MAX)); };
  const uint32_t h = side(img.shape(0)), w = side(img.shape(1));
  if (auto ok = scene::check_image_size(s, h, w, a.name); !ok) raise_scene_error(ok.error());
  // The expected element count is formed in 64 bits, so a large h*w*4 does not overflow before it
  // reaches to_vector.
  const std::vector<uint8_t> px = img.to_vector({uint64_t(h) * w * 4, a.name});
  // Every byte starts at 255, so a 3-channel source comes out fully opaque without a separate
  // alpha pass.
  scene::Rgba8Image out{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
  // The source stride is c bytes per pixel. For c == 1 the single value feeds R, G and B. For c ==
  // 3, pixel 2 copies px[6..8] into out.rgba[8..10].
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i)
    for (int k = 0; k < 3; ++k) out.rgba[4 * i + k] = px[c * i + (c == 1 ? 0 : k)];
  // Alpha is copied only from 4-channel sources; other sources keep the 255 fill.
  if (c == 4)
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) out.rgba[4 * i + 3] = px[4 * i + 3];
  return out;
}

namespace {

// Raised by native_overlay when the scene has no overlay renderer.
constexpr const char* kNoOverlay = "Overlay renderer not available";

// Absent or None: nothing.
template <class T>
std::optional<T> optional_arg(const Arg& a) {
  if (!a.given()) return std::nullopt;
  return arg<T>(a);
}

// Passes the bounds 0 and 1 to clamp_or_low. It is used for every overlay alpha and every contour
// colour channel in this file.
float unit(float v) { return clamp_or_low(v, 0.0f, 1.0f); }

// Returns null when no overlay renderer exists. Callers treat null as "skip the uniform work", not
// as an error.
scene::OverlayRenderer* overlay_of(scene::Scene& s) { return s.slots.overlay.get(); }

// Unlike overlay_of, this raises when the renderer is missing. The native_* methods use it, some
// only for this check.
scene::OverlayRenderer& native_overlay(scene::Scene& s) {
  if (!s.slots.overlay) raise_runtime_error(kNoOverlay);
  return *s.slots.overlay;
}

// Reads all arguments and converts the image before touching the scene, so a bad argument leaves
// everything unchanged. Alpha is written only when given; otherwise the previous alpha stays. The
// placement is always recomputed from offset and scale, whether or not they were given.
PyObject* set_raster_overlay(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  const auto alpha = optional_arg<float>(a[1]);
  const auto offset = optional_arg<std::array<int32_t, 2>>(a[2]);
  // Scale goes through stored_float only when given; otherwise overlay_placement receives nullopt.
  const auto scale = a[3].given() ? std::optional(stored_float<Stored::at_least>(a[3])) : std::nullopt;
  const scene::Rgba8Image image =
      image_to_rgba8(s, a[0], {3, 4}, "overlay image must be HxWxC uint8", "overlay channels must be 3 or 4");
  scene::OverlayRenderer* ov = overlay_of(s);
  // With no renderer the call still validates everything but returns without setting
  // overlay_enabled.
  if (!ov) Py_RETURN_NONE;
  // The image is uploaded before any uniform is written, so a failed upload raises with the
  // uniforms untouched.
  if (auto ok = scene::set_overlay_image(s, "scene-overlay-rgba8", image); !ok) raise_scene_error(ok.error());
  // Slots of overlay_params as used in this file: [0] overlay switch, [1] overlay alpha, [2]
  // altitude switch, [3] altitude alpha.
  ov->uniforms.overlay_params[0] = 1.0f;
  if (alpha) ov->uniforms.overlay_params[1] = unit(*alpha);
  const auto uv = scene::overlay_placement(s, offset, scale);
  std::copy(uv.begin(), uv.end(), ov->uniforms.overlay_uv);
  // One upload carries the switch, alpha and UV written just above.
  scene::upload_overlay_uniforms(s);
  s.flags.overlay_enabled = true;
  Py_RETURN_NONE;
}

// Sets the overlay switch and the Scene flag together.
void switch_overlay(scene::Scene& s, bool on) {
  if (scene::OverlayRenderer* ov = overlay_of(s)) {
    ov->uniforms.overlay_params[0] = on ? 1.0f : 0.0f;
    scene::upload_overlay_uniforms(s);
  }
  // The flag is updated even when no renderer exists, so the Scene flag can read true without a
  // renderer.
  s.flags.overlay_enabled = on;
}

// Only the switch goes off. The image, alpha and placement stay for a later enable.
PyObject* disable_overlay(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  switch_overlay(*me->native, false);
  Py_RETURN_NONE;
}

// The alpha is written before switch_overlay so that its single upload carries both the new alpha
// and the switch turned on.
PyObject* set_overlay_alpha(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float alpha = arg<float>(a[0]);
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) ov->uniforms.overlay_params[1] = unit(alpha);
  switch_overlay(*me->native, true);
  Py_RETURN_NONE;
}

// Alpha is written only when given; otherwise the earlier altitude alpha stays. Without a renderer
// this does nothing and sets no flag.
PyObject* enable_altitude_overlay(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto alpha = optional_arg<float>(a[0]);
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) {
    ov->uniforms.overlay_params[2] = 1.0f;
    if (alpha) ov->uniforms.overlay_params[3] = unit(*alpha);
    scene::upload_overlay_uniforms(*me->native);
  }
  Py_RETURN_NONE;
}

// Clears only the altitude switch; the altitude alpha in slot [3] is kept.
PyObject* disable_altitude_overlay(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) {
    ov->uniforms.overlay_params[2] = 0.0f;
    scene::upload_overlay_uniforms(*me->native);
  }
  Py_RETURN_NONE;
}

// Does not touch the altitude switch; the alpha takes effect whenever the ramp is on.
PyObject* set_altitude_overlay_alpha(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float alpha = arg<float>(a[0]);
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) {
    ov->uniforms.overlay_params[3] = unit(alpha);
    scene::upload_overlay_uniforms(*me->native);
  }
  Py_RETURN_NONE;
}

// Every argument is parsed before the renderer is checked, so bad input raises even without a
// renderer. For example, thickness 0.05 becomes 0.1 and interval 0 becomes 1e-6. The colour
// defaults to black at alpha 0.75.
PyObject* enable_gpu_contours(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float interval = stored_float<Stored::at_least>(a[0]);
  float thickness = 1.0f;
  if (a[1].given()) {
    const float t = stored_float<Stored::at_least>(a[1]);
    thickness = t > 0.1f ? t : 0.1f;
  }
  // Same order as the r, g, b, a arguments at a[2]..a[5].
  const std::array<float, 4> defaults = {0.0f, 0.0f, 0.0f, 0.75f};
  std::array<float, 4> color{};
  for (int i = 0; i < 4; ++i) color[i] = unit(optional_arg<float>(a[2 + i]).value_or(defaults[i]));
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) {
    ov->uniforms.contour_params[0] = 1.0f;
    // The floor keeps the contour spacing strictly positive.
    ov->uniforms.contour_params[1] = interval > 1e-6f ? interval : 1e-6f;
    ov->uniforms.contour_params[2] = thickness;
    std::copy(color.begin(), color.end(), ov->uniforms.contour_color);
    scene::upload_overlay_uniforms(*me->native);
  }
  Py_RETURN_NONE;
}

PyObject* disable_gpu_contours(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  if (scene::OverlayRenderer* ov = overlay_of(*me->native)) {
    // Only the switch goes off. Interval, thickness and colour stay for the next enable.
    ov->uniforms.contour_params[0] = 0.0f;
    scene::upload_overlay_uniforms(*me->native);
  }
  Py_RETURN_NONE;
}

PyObject* enable_terrain(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Only the flag changes; no renderer is consulted.
  me->native->flags.terrain_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_terrain(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.terrain_enabled = false;
  Py_RETURN_NONE;
}

PyObject* enable_native_overlays(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  // Called only for its check: it raises if there is no renderer. disable_overlay, by contrast,
  // silently flips just the flag.
  native_overlay(*me->native);
  switch_overlay(*me->native, true);
  Py_RETURN_NONE;
}

PyObject* disable_native_overlays(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  native_overlay(*me->native);
  switch_overlay(*me->native, false);
  Py_RETURN_NONE;
}

// Writes the alpha without turning the overlay on, unlike set_overlay_alpha.
PyObject* set_native_overlay_alpha(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float alpha = arg<float>(a[0]);
  native_overlay(*me->native).uniforms.overlay_params[1] = unit(alpha);
  scene::upload_overlay_uniforms(*me->native);
  Py_RETURN_NONE;
}

PyObject* set_native_altitude_overlay_enabled(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const bool enabled = arg<bool>(a[0]);
  scene::Scene& s = *me->native;
  scene::OverlayRenderer& ov = native_overlay(s);
  // The overlay binding is rebuilt before the switch is written. A failed rebind raises with the
  // uniforms unchanged.
  if (auto ok = scene::rebind_scene_overlay(s); !ok) raise_runtime_error(ok.error().message);
  ov.uniforms.overlay_params[2] = enabled ? 1.0f : 0.0f;
  scene::upload_overlay_uniforms(s);
  Py_RETURN_NONE;
}

// The image is converted first and the renderer checked second. It is stored under a name distinct
// from the one set_raster_overlay uses, and no switch or uniform changes here.
PyObject* set_native_overlay_texture(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  const scene::Rgba8Image image =
      image_to_rgba8(s, a[0], {3, 4}, "overlay must be HxWxC", "overlay channels must be 3 or 4");
  native_overlay(s);
  if (auto ok = scene::set_overlay_image(s, "native_overlay_tex", image); !ok) raise_scene_error(ok.error());
  Py_RETURN_NONE;
}

}  // namespace

// Each entry pairs a handler with its Python-visible name and text signature.
std::vector<PyMethodDef> scene_overlay_methods() {
  return {
      method<set_raster_overlay>("Scene.set_raster_overlay", "($self, image, alpha=None, offset_xy=None, scale=None)"),
      method<disable_overlay>("Scene.disable_overlay", "($self)"),
      method<set_overlay_alpha>("Scene.set_overlay_alpha", "($self, alpha)"),
      method<enable_altitude_overlay>("Scene.enable_altitude_overlay", "($self, alpha=0.35)"),
      method<disable_altitude_overlay>("Scene.disable_altitude_overlay", "($self)"),
      method<set_altitude_overlay_alpha>("Scene.set_altitude_overlay_alpha", "($self, alpha)"),
      method<enable_gpu_contours>("Scene.enable_gpu_contours",
                                  "($self, interval, thickness_mul=1.0, r=0.0, g=0.0, b=0.0, a=0.75)"),
      method<disable_gpu_contours>("Scene.disable_gpu_contours", "($self)"),
      method<enable_terrain>("Scene.enable_terrain", "($self)"),
      method<disable_terrain>("Scene.disable_terrain", "($self)"),
      method<enable_native_overlays>("Scene.enable_native_overlays", "($self)"),
      method<disable_native_overlays>("Scene.disable_native_overlays", "($self)"),
      method<set_native_overlay_alpha>("Scene.set_native_overlay_alpha", "($self, alpha)"),
      method<set_native_altitude_overlay_enabled>("Scene.set_native_altitude_overlay_enabled", "($self, enabled)"),
      method<set_native_overlay_texture>("Scene.set_native_overlay_texture", "($self, image)"),
  };
}

}  // namespace mervane::py
