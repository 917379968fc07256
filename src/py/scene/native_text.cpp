// Scene native text methods: the switch, the opacity, the rectangles and the
// glyph atlas. Arguments and the atlas are all checked before anything changes.
#include "scene/native_text.hpp"

#include <array>
#include <optional>

#include "py/scene/scene_object.hpp"

namespace mervane::py {
namespace {

PyObject* enable_native_text(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::switch_native_text(*me->native, true);
  Py_RETURN_NONE;
}

PyObject* disable_native_text(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::switch_native_text(*me->native, false);
  Py_RETURN_NONE;
}

// The alpha is converted without a finiteness check here and is passed on to the scene unchanged.
PyObject* set_native_text_alpha(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const float alpha = arg<float>(a[0]);
  scene::set_native_text_alpha(*me->native, alpha);
  Py_RETURN_NONE;
}

// at_least is used for rectangle coordinates and clamped for colours. Both are shared by the
// helpers below.
constexpr Stored kAtLeast = Stored::at_least, kClamped = Stored::clamped;

// x, y, w, h from parameter `first` on: the corners are squeezed onto the
// target's top and left edges, so a NaN or -inf puts one there.
std::array<float, 4> rect_floats(const Args& a, size_t first) {
  return stored_floats<kAtLeast, kAtLeast, kAtLeast, kAtLeast>(a, first);
}

// r, g, b, a from parameter `first` on, each clamped to 0..1.
std::array<float, 4> rgba_floats(const Args& a, size_t first) {
  // For example, 1.5 becomes 1 and −0.2 becomes 0.
  return stored_floats<kClamped, kClamped, kClamped, kClamped>(a, first);
}

// Rectangle arguments 0 to 3 and colour arguments 4 to 7 are converted before the push, so a bad
// argument leaves the instance list unchanged.
PyObject* add_native_text_rect(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto rect = rect_floats(a, 0);
  const auto rgba = rgba_floats(a, 4);
  // This UV rectangle covers the whole atlas.
  const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  me->native->native_text_instances.push_back(
      scene::native_text_instance(rect[0], rect[1], rect[2], rect[3], uv, rgba.data()));
  Py_RETURN_NONE;
}

PyObject* add_native_text_rect_uv(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto rect = rect_floats(a, 0);
  // The UVs must be finite and are not clamped, and the colour then starts at argument 8.
  const auto uv = finite_floats<4>(a, 4);
  const auto rgba = rgba_floats(a, 8);
  me->native->native_text_instances.push_back(
      scene::native_text_instance(rect[0], rect[1], rect[2], rect[3], uv.data(), rgba.data()));
  Py_RETURN_NONE;
}

PyObject* clear_native_text(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::clear_native_text(*me->native);
  Py_RETURN_NONE;
}

PyObject* set_native_text_atlas(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::Scene& s = *me->native;
  // An omitted channels or smoothing argument is passed on as nullopt. The 3 and 1.0 shown in the
  // signature are not applied in this function.
  const auto channels = arg_or<std::optional<uint32_t>>(a[1], std::nullopt);
  const auto smoothing = finite_arg_or<std::optional<float>>(a[2], std::nullopt);
  // The image is rejected unless it is an HxWxC uint8 array with 1, 3 or 4 channels. Each case
  // raises its own message before the scene is changed.
  const scene::Rgba8Image atlas =
      image_to_rgba8(s, a[0], {1, 3, 4}, "atlas must be HxWxC uint8", "atlas channels must be 1, 3, or 4");
  // Errors from the scene function are raised through raise_scene_error rather than as a plain
  // RuntimeError.
  if (auto ok = scene::set_native_text_atlas(s, atlas, channels, smoothing); !ok) raise_scene_error(ok.error());
  Py_RETURN_NONE;
}

}  // namespace

// These are the Python-visible names. The atlas defaults listed here are left to the scene
// function.
std::vector<PyMethodDef> scene_native_text_methods() {
  return {
      method<enable_native_text>("Scene.enable_native_text", "($self)"),
      method<disable_native_text>("Scene.disable_native_text", "($self)"),
      method<set_native_text_alpha>("Scene.set_native_text_alpha", "($self, alpha)"),
      method<add_native_text_rect>("Scene.add_native_text_rect", "($self, x, y, w, h, r, g, b, a)"),
      method<add_native_text_rect_uv>("Scene.add_native_text_rect_uv",
                                      "($self, x, y, w, h, u0, v0, u1, v1, r, g, b, a)"),
      method<clear_native_text>("Scene.clear_native_text", "($self)"),
      method<set_native_text_atlas>("Scene.set_native_text_atlas", "($self, atlas, channels=3, smoothing=1.0)"),
  };
}

}  // namespace mervane::py
