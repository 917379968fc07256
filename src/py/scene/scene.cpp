// Scene: the offscreen scene renderer, thin over scene/.
#include "scene/scene.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "py/class.hpp"
#include "py/scene/scene_object.hpp"
#include "py/numpy.hpp"
#include "util/png_writer.hpp"

namespace mervane::py {

// Value-kind errors become a Python ValueError; every other kind falls through to RuntimeError.
// The header declares this [[noreturn]], so callers such as make_scene treat the call as leaving
// the function.
void raise_scene_error(const scene::SceneError& e) {
  if (e.kind == scene::SceneError::Kind::Value) raise_value_error(e.message);
  raise_runtime_error(e.message);
}

namespace {

// Width and height are required positional arguments. Grid and colormap are written only when
// given, so SceneConfig's own defaults stand otherwise. A failed create_scene raises through
// raise_scene_error, so no SceneObject is built.
SceneObject make_scene(const Args& a) {
  scene::SceneConfig config{.width = arg<uint32_t>(a[0]), .height = arg<uint32_t>(a[1])};
  if (a[2].given()) config.grid = arg<uint32_t>(a[2]);
  if (a[3].given()) config.colormap = arg<std::string>(a[3]);
  auto made = scene::create_scene(config);
  if (!made) raise_scene_error(made.error());
  // The created scene moves into the object's unique_ptr. From here the Python object owns the
  // native scene, and every method below reaches it through `me->native`.
  return SceneObject{std::move(made).value()};
}

// All six arguments are converted before the camera is touched. update_scene_camera returns an
// optional message, and a present message becomes a RuntimeError.
PyObject* set_camera_look_at(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  const auto eye = arg<std::array<float, 3>>(a[0]);
  const auto target = arg<std::array<float, 3>>(a[1]);
  const auto up = arg<std::array<float, 3>>(a[2]);
  const float fovy = arg<float>(a[3]), znear = arg<float>(a[4]), zfar = arg<float>(a[5]);
  if (auto e = scene::update_scene_camera(*me->native, eye, target, up, fovy, znear, zfar)) raise_runtime_error(*e);
  Py_RETURN_NONE;
}

// Only a 2-D float32 array is read. The data pointer is handed on as one flat span of rows *
// columns floats, so a strided view is refused with RuntimeError.
PyObject* set_height_from_r32f(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  ArrayIn<float> heights = read_array_nd<float>(a[0].object, 2, a[0].name);
  if (!heights.c_contiguous()) raise_runtime_error("height must be C-contiguous float32[H,W]");
  // Each numpy side is clamped to UINT32_MAX before narrowing, so an oversized side cannot wrap.
  // For example, 4294967301 (2^32 + 5) becomes 4294967295 rather than 5.
  const auto side = [](npy_intp n) { return static_cast<uint32_t>(std::min<npy_intp>(n, UINT32_MAX)); };
  const uint32_t rows = side(heights.shape(0)), columns = side(heights.shape(1));
  // The span length is multiplied in size_t. A 70000 x 70000 grid gives 4,900,000,000, which would
  // not fit in 32 bits.
  auto ok = scene::set_height_from_r32f(*me->native, {heights.data(), size_t(rows) * columns}, rows, columns);
  if (!ok) raise_scene_error(ok.error());
  Py_RETURN_NONE;
}

// PyOS_FSPath accepts both str and os.PathLike. On failure the error it set is wrapped with the
// argument name, and PyErrorSet is thrown so that pending exception reaches Python.
PyObject* render_png(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  PyRef fs = PyRef::steal(PyOS_FSPath(a[0].object));
  if (!fs) {
    wrap_argument_error(a[0].name);
    throw PyErrorSet{};
  }
  const std::string path = arg<std::string>(fs.get(), a[0].name);
  // The destination is checked before rendering, so a bad path fails without spending a frame.
  if (auto e = scene::check_png_path(path)) raise_runtime_error(*e);
  scene::Scene& s = *me->native;
  // The Png recorder renders the frame as raw RGBA8 bytes. These are then encoded using the
  // scene's own width and height.
  auto bytes = scene::render_frame(s, scene::Recorder::Png);
  if (!bytes) raise_runtime_error(bytes.error());
  // The writer's error is flattened with chain() into a single RuntimeError message.
  if (auto ok = write_png_rgba8(path, *bytes, s.width, s.height, PngCompression::Default, PngFilter::Adaptive); !ok)
    raise_runtime_error(ok.error().chain());
  Py_RETURN_NONE;
}

// This method is registered through method_noargs with a raw PyObject* signature, and its body
// runs inside guard, as do the other method_noargs handlers in this file.
PyObject* render_rgba(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
    scene::Scene& s = *me->native;
    auto bytes = scene::render_frame(s, scene::Recorder::Rgba);
    if (!bytes) raise_runtime_error(bytes.error());
    // The frame bytes become a (height, width, 4) array, rows first. For example, a 640 x 480
    // scene gives shape (480, 640, 4), which is 1,228,800 bytes.
    return adopt_vector(std::move(bytes).value(), {npy_intp(s.height), npy_intp(s.width), 4});
  });
}

// On success the count reported by scene::set_msaa_samples goes back to Python. A failure raises
// RuntimeError.
PyObject* set_msaa_samples(PyObject* self, const Args& a) {
  RefMut<SceneObject> me = borrow_mut<SceneObject>(self);
  auto n = scene::set_msaa_samples(*me->native, arg<uint32_t>(a[0]));
  if (!n) raise_runtime_error(n.error());
  return to_py(*n);
}

// This takes a read-only borrow and reads the uniforms block as floats, copying the first 44 into
// a new list. PyList_SET_ITEM steals each reference, so release() hands each float's ownership to
// the list.
PyObject* debug_uniforms_f32(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<SceneObject> me = borrow<SceneObject>(self);
    const float* f = reinterpret_cast<const float*>(&me->native->uniforms);
    PyRef list = check(PyList_New(44));
    for (Py_ssize_t i = 0; i < 44; ++i) PyList_SET_ITEM(list.get(), i, check(to_py(f[i])).release());
    return list.release();
  });
}

// This takes a read-only borrow and returns the colormap LUT's format name as a Python value.
PyObject* debug_lut_format(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<SceneObject> me = borrow<SceneObject>(self);
    return to_py(me->native->colormap_lut.format_name);
  });
}

// The budget is fixed at 512 MB, and utilization is used MB times 0.001953125 (that is, 1/512).
// For example, 128 MB gives 0.25. frame_time_ms is always 0.0 here.
PyObject* get_stats(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<SceneObject> me = borrow<SceneObject>(self);
    const scene::SceneStats st = scene::scene_stats(*me->native);
    PyRef d = check(PyDict_New());
    dict_set(d.get(), "gpu_memory_mb", st.gpu_memory_mb);
    dict_set(d.get(), "gpu_memory_peak_mb", st.gpu_memory_peak_mb);
    dict_set(d.get(), "gpu_memory_budget_mb", 512.0);
    dict_set(d.get(), "gpu_utilization", st.gpu_memory_mb * 0.001953125);
    dict_set(d.get(), "frame_time_ms", 0.0);
    // The list is sized first and then filled, one string per enabled pass name. PyList_SET_ITEM
    // steals each new string.
    PyRef passes = check(PyList_New(Py_ssize_t(st.passes_enabled.size())));
    for (size_t i = 0; i < st.passes_enabled.size(); ++i)
      PyList_SET_ITEM(passes.get(), Py_ssize_t(i), check(PyUnicode_FromString(st.passes_enabled[i])).release());
    // PyDict_SetItemString takes its own reference, so the PyRef still drops the list's original
    // reference when it leaves scope.
    if (PyDict_SetItemString(d.get(), "passes_enabled", passes.get()) < 0) throw PyErrorSet{};
    return d.release();
  });
}

// This is the docstring for render_png, attached in the method table below.
constexpr const char* kRenderPngDoc =
    "Render the current frame to a PNG on disk.\n\n"
    "Parameters\n----------\n"
    "path : str | os.PathLike\n    Destination file path for the PNG image.\n\n"
    "Notes\n-----\n"
    "The written PNG's raw RGBA bytes match those that render_rgba returns for the same frame\n"
    "(row-major, C-contiguous) while 3-D text, overlays, native text and realtime clouds are off;\n"
    "render_rgba leaves those four out.";

}  // namespace

// The class gets its text signature, make_scene as its constructor and the core methods. Then the
// method table of every feature group is appended in a fixed order, so that order sets the order
// of the class's method list.
void ClassDef<SceneObject>::define(ClassSpec& c) {
  c.text_signature = "(width, height, grid=128, colormap='viridis')";
  c.tp_new = constructor<SceneObject, make_scene>;
  c.methods = {
      method<set_camera_look_at>("Scene.set_camera_look_at",
                                 "($self, eye, target, up, fovy_deg, znear, zfar)"),
      method<set_height_from_r32f>("Scene.set_height_from_r32f", "($self, height_r32f)"),
      method<render_png>("Scene.render_png", "($self, path)", kRenderPngDoc),
      method_noargs("render_rgba", render_rgba, "render_rgba($self)\n--\n\n"),
      method<set_msaa_samples>("Scene.set_msaa_samples", "($self, samples)"),
      method_noargs("debug_uniforms_f32", debug_uniforms_f32, "debug_uniforms_f32($self)\n--\n\n"),
      method_noargs("debug_lut_format", debug_lut_format, "debug_lut_format($self)\n--\n\n"),
      method_noargs("get_stats", get_stats, "get_stats($self)\n--\n\n"),
  };
  for (const PyMethodDef& m : scene_overlay_methods()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_native_text_methods()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_text_mesh_methods()) c.methods.push_back(m);
  // These group getters are plain function pointers gathered in an initializer list, and each one
  // is called once and appended in turn.
  for (auto methods : {scene_ibl_methods, scene_dual_source_oit_methods, scene_point_spot_light_methods,
                       scene_soft_light_radius_methods, scene_ltc_area_light_methods})
    for (const PyMethodDef& m : methods()) c.methods.push_back(m);
  for (auto* group : {scene_ground_plane_methods, scene_water_surface_methods, scene_cloud_methods})
    for (const PyMethodDef& m : group()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_post_effect_methods()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_ssao_methods()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_reflection_methods()) c.methods.push_back(m);
  for (const PyMethodDef& m : scene_dof_methods()) c.methods.push_back(m);
}

}  // namespace mervane::py

namespace {
using mervane::py::SceneObject;
// This registers SceneObject with the class machinery, using the name and define from
// ClassDef<SceneObject>.
MERVANE_CLASS(SceneObject);
}  // namespace
