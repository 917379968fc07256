// Scene 3-D text methods: adding extruded text meshes and editing their
// transform, colour, light and material. Every argument is converted before
// anything changes; a refused call leaves the mesh list and flag as they were.
#include "scene/text_mesh_renderer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "py/numpy.hpp"
#include "py/scene/scene_object.hpp"
#include "scene/text_mesh.hpp"
#include "util/utf8.hpp"
#include "util/finite.hpp"

namespace mervane::py {
namespace {

// Absent or None: the default; a value's floats must be finite.
template <class T>
T or_default(const Arg& a, T fallback) {
  return a.given() ? finite_arg<T>(a) : fallback;
}

// Absent or None: the default; a value is clamped from below by the caller
// (Stored::at_least).
float at_least_or(const Arg& a, float fallback) { return a.given() ? stored_float<Stored::at_least>(a) : fallback; }

// A copy of the font: bytes, or a one-dimensional C-contiguous uint8 array.
std::vector<uint8_t> font_bytes(const Arg& a) {
  // A bytes object is copied through a BytesView. Anything else must be a numpy uint8 array, or
  // TypeError is raised.
  if (PyBytes_Check(a.object)) {
    const BytesView v = arg<BytesView>(a);
    return {v.bytes.begin(), v.bytes.end()};
  }
  if (!is_array_of(a.object, NPY_UINT8)) raise_type_error("font must be bytes or numpy uint8 array");
  ArrayIn<uint8_t> arr(a.object);
  if (arr.ndim() != 1) raise_type_error("font must be bytes or numpy uint8 array");
  // An empty array may have a null data pointer; a non-empty one must not. The returned vector is
  // a copy made here.
  if (!arr.c_contiguous() || (arr.size() > 0 && !arr.data())) raise_type_error("font array must be C-contiguous uint8");
  return {arr.data(), arr.data() + arr.size()};
}

// The index is unsigned, so only the upper bound is checked. An index at or past the mesh count
// raises IndexError.
scene::TextMeshInstance& mesh_at(scene::Scene& s, uint64_t index) {
  if (index >= s.text3d_meshes.size()) raise_index_error("text mesh index out of range");
  return s.text3d_meshes[index];
}

// Only the flag changes; meshes already added are kept.
PyObject* enable_text_meshes(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.text3d_enabled = true;
  Py_RETURN_NONE;
}

PyObject* disable_text_meshes(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  me->native->flags.text3d_enabled = false;
  Py_RETURN_NONE;
}

PyObject* clear_text_meshes(PyObject* self, const Args&) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  scene::clear_text_meshes(*me->native);
  Py_RETURN_NONE;
}

// Each optional argument falls back to TextMeshParams' own value when absent. size_px, depth,
// scale and light_intensity then pass through max_or_low with floors of 1, 0, 1e-6 and 0.
// bevel_segments uses std::max, so 0 becomes 1.
PyObject* add_text_mesh(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const std::string text = arg<std::string>(a[0]);
  // The font is copied out before any parameter is read. A bad font type fails before the mesh
  // list is touched.
  const std::vector<uint8_t> font = font_bytes(a[1]);
  scene::TextMeshParams p;
  p.size_px = max_or_low(at_least_or(a[2], p.size_px), 1.0f);
  p.depth = max_or_low(at_least_or(a[3], p.depth), 0.0f);
  p.position = or_default(a[4], p.position);
  p.color = or_default(a[5], p.color);
  p.rotation_deg = or_default(a[6], p.rotation_deg);
  p.scale = max_or_low(at_least_or(a[7], p.scale), 1e-6f);
  p.scale_xyz = or_default(a[8], p.scale_xyz);
  p.light_dir = or_default(a[9], p.light_dir);
  p.light_intensity = max_or_low(at_least_or(a[10], p.light_intensity), 0.0f);
  // bevel_strength gets only the at_least conversion, with no further floor.
  p.bevel_strength = at_least_or(a[11], p.bevel_strength);
  p.bevel_segments = std::max(or_default<uint32_t>(a[12], p.bevel_segments), 1u);
  // The mesh is built from UTF-32 code points decoded from the UTF-8 text.
  std::u32string code_points;
  (void)decode_utf8(text, code_points);
  // On failure the scene's message is prefixed with "text mesh build failed: " and raised as
  // RuntimeError.
  if (auto ok = scene::add_text_mesh(*me->native, font, code_points, p); !ok)
    raise_runtime_error("text mesh build failed: " + ok.error());
  Py_RETURN_NONE;
}

// Counts are summed over all meshes in 64 bits. The result is (mesh count, vertices, indices), and
// an empty list gives (0, 0, 0).
PyObject* get_text_mesh_stats(PyObject* self, const Args&) {
  Ref<SceneObject> me = borrow<SceneObject>(self);
  uint64_t vertices = 0, indices = 0;
  for (const scene::TextMeshInstance& m : me->native->text3d_meshes) {
    vertices += m.vertex_count;
    indices += m.index_count;
  }
  const std::array<uint64_t, 3> out{me->native->text3d_meshes.size(), vertices, indices};
  return to_py(out);
}

// Every argument is converted before mesh_at, so a bad index is reported only after the values are
// valid. Absent scale means 1.0 and absent scale_xyz means (1, 1, 1). The transform is rebuilt
// from these alone, replacing the old one.
PyObject* update_text_mesh_transform(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto index = arg<uint64_t>(a[0]);
  const auto position = finite_arg<std::array<float, 3>>(a[1]);
  const auto rotation = finite_arg<std::array<float, 3>>(a[2]);
  const float scale = max_or_low(at_least_or(a[3], 1.0f), 1e-6f);
  const auto scale_xyz = or_default(a[4], std::array<float, 3>{1.0f, 1.0f, 1.0f});
  mesh_at(*me->native, index).transform = scene::text_mesh_transform(position, rotation, scale, scale_xyz);
  Py_RETURN_NONE;
}

PyObject* update_text_mesh_color(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto index = arg<uint64_t>(a[0]);
  // The four colour floats are read starting at argument 1, after the index, and must all be
  // finite.
  const std::array<float, 4> color = finite_floats<4>(a, 1);
  mesh_at(*me->native, index).color = color;
  Py_RETURN_NONE;
}

// The direction is only required to be finite. The intensity is converted with at_least and then
// floored at 0. Both are written only after the index is found.
PyObject* update_text_mesh_light(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto index = arg<uint64_t>(a[0]);
  const auto [dx, dy, dz, v] = stored_floats<Stored::finite, Stored::finite, Stored::finite, Stored::at_least>(a, 1);
  const std::array<float, 3> dir{dx, dy, dz};
  const float intensity = max_or_low(v, 0.0f);
  scene::TextMeshInstance& m = mesh_at(*me->native, index);
  m.light_dir = dir;
  m.light_intensity = intensity;
  Py_RETURN_NONE;
}

// Metallic ends in [0, 1] and roughness in [0.04, 1]. For example, roughness 0.0 becomes 0.04 and
// roughness 2.0 becomes 1.0.
PyObject* set_text_mesh_material(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto index = arg<uint64_t>(a[0]);
  const auto [metallic, roughness] = stored_floats<Stored::clamped, Stored::clamped>(a, 1);
  scene::TextMeshInstance& m = mesh_at(*me->native, index);
  m.metallic = std::clamp(max_or_low(metallic, 0.0f), 0.0f, 1.0f);
  m.roughness = std::clamp(max_or_low(roughness, 0.04f), 0.04f, 1.0f);
  Py_RETURN_NONE;
}

}  // namespace

std::vector<PyMethodDef> scene_text_mesh_methods() {
  return {
      method<enable_text_meshes>("Scene.enable_text_meshes", "($self)"),
      method<disable_text_meshes>("Scene.disable_text_meshes", "($self)"),
      method<clear_text_meshes>("Scene.clear_text_meshes", "($self)"),
      method<add_text_mesh>("Scene.add_text_mesh",
                            "($self, text, font, size_px=32.0, depth=0.2, position=(0,0,0), color=(1,1,1,1), "
                            "rotation_deg=(0,0,0), scale=1.0, scale_xyz=(1,1,1), light_dir=(-0.5,-1.0,-0.3), "
                            "light_intensity=1.0, bevel_strength=0.0, bevel_segments=3)"),
      method<get_text_mesh_stats>("Scene.get_text_mesh_stats", "($self)"),
      method<update_text_mesh_transform>("Scene.update_text_mesh_transform",
                                         "($self, index, position, rotation_deg, scale=None, scale_xyz=None)"),
      method<update_text_mesh_color>("Scene.update_text_mesh_color", "($self, index, r, g, b, a)"),
      method<update_text_mesh_light>("Scene.update_text_mesh_light", "($self, index, dx, dy, dz, intensity)"),
      method<set_text_mesh_material>("Scene.set_text_mesh_material", "($self, index, metallic, roughness)"),
  };
}

}  // namespace mervane::py
