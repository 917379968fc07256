// TerrainRenderer: the offscreen PBR terrain renderer, thin over
// terrain/renderer (construction, frame draw, light buffer).
#include "terrain/renderer/renderer.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/resources.hpp"
#include "py/class.hpp"
#include "py/core/frame.hpp"
#include "py/lighting/ibl.hpp"
#include "py/lighting/light_dict.hpp"
#include "py/numpy.hpp"
#include "py/session/aov_frame.hpp"
#include "py/session/session.hpp"
#include "py/terrain/material_set.hpp"
#include "py/terrain/overlay_layer.hpp"
#include "py/terrain/render_params.hpp"

namespace mervane::py {

// The native renderer is neither movable nor copyable: the object holds it.
struct TerrainRendererObject {
  std::unique_ptr<terrain::TerrainRenderer> native;
};

template <>
struct ClassDef<TerrainRendererObject> {
  static constexpr const char* name = "TerrainRenderer";
  static void define(ClassSpec& c);
};

namespace {

// Takes a shared borrow of the Session argument and builds the native renderer. It uses the
// process device cache plus clones of the session's queue and adapter. A creation failure becomes
// a RuntimeError prefixed with "Failed to create TerrainRenderer: ".
TerrainRendererObject make_terrain_renderer(const Args& a) {
  Ref<Session> session = borrow_arg<Session>(a[0]);
  // Sessions share the process-wide device, whose cache serves the renderer.
  const GpuContext& ctx = gpu_context();
  auto created = terrain::create_terrain_renderer(*ctx.cache, session->queue.clone(), session->adapter.clone());
  if (!created) raise_runtime_error("Failed to create TerrainRenderer: " + created.error());
  return TerrainRendererObject{std::move(created).value()};
}

// A 2-D float32 array argument: its values in row-major order, copied only
// when the array is not C-contiguous, after the sizes were checked.
struct HeightArray {
  // Holds the NumPy array so the data a contiguous map points into stays alive for as long as this
  // struct does.
  ArrayIn<float> array;
  // Filled only for non-contiguous input. map.values then views this vector, so copying a
  // HeightArray after load_values would leave the copy viewing the original's buffer.
  std::vector<float> copy;
  terrain::HeightMap map;
};

HeightArray read_height_array(PyObject* o, const char* name) {
  HeightArray h{read_array_nd<float>(o, 2, name), {}, {}};
  // Dimensions beyond 32 bits saturate at UINT32_MAX instead of wrapping. A 5,000,000,000-row
  // array reports 4294967295 rows, which the size check then sees. Values stay empty until
  // load_values.
  h.map.rows = static_cast<uint32_t>(std::min<npy_intp>(h.array.shape(0), UINT32_MAX));
  h.map.columns = static_cast<uint32_t>(std::min<npy_intp>(h.array.shape(1), UINT32_MAX));
  return h;
}

// Rows and columns are known; the values are read once the sizes passed.
void load_values(HeightArray& h, const terrain::TerrainRenderer& r, const char* name) {
  // An empty map keeps values empty; the error is left to the draw.
  if (h.map.rows == 0 || h.map.columns == 0) return;  // the draw refuses it
  // A size refused by the renderer is not raised here either: values stays empty and the draw sees
  // the same rows and columns.
  if (auto ok = terrain::check_heightmap_size(r, h.map.rows, h.map.columns); !ok) return;
  if (h.array.c_contiguous()) {
    // A contiguous array is viewed in place, rows x columns floats starting at its data pointer,
    // with no copy.
    h.map.values = {h.array.data(), size_t(h.map.rows) * h.map.columns};
  } else {
    // The count is computed in 64 bits so rows x columns cannot wrap before the copy is sized.
    h.copy = h.array.to_vector({uint64_t(h.map.rows) * h.map.columns, name});
    h.map.values = h.copy;
  }
}

// The converted arguments of a render call, in conversion order: material
// set, environment, parameters, height map, water mask.
struct DrawArgs {
  // Member initializers run in declaration order, which matches the argument order a[0]..a[3].
  // Conversion errors are therefore reported for the earliest bad argument. mask_index is where
  // the optional water mask sits: 5 for the plain render (index 4 is target) and 4 for the AOV
  // render.
  DrawArgs(const Args& a, size_t mask_index, const terrain::TerrainRenderer& r)
      : set(borrow_arg<render::MaterialSet>(a[0])),
        ibl(borrow_arg<lighting::IBL>(a[1])),
        params(borrow_arg<TerrainRenderParamsObject>(a[2])),
        heights(read_height_array(a[3].object, a[3].name)) {
    if (a[mask_index].given()) mask.emplace(read_height_array(a[mask_index].object, a[mask_index].name));
    // Only the first overlay layer is passed to the draw; any further layers are ignored here.
    if (!params->overlays.empty()) overlay.emplace(checked_cell<terrain::OverlayLayer>(params->overlays[0].get()));  // immutable
    // The height map is loaded before the mask so the mask's shape can be compared with it first.
    load_values(heights, r, a[3].name);
    // A mask of another shape is not read: the draw renders without it.
    if (mask && mask->map.rows == heights.map.rows && mask->map.columns == heights.map.columns)
      load_values(*mask, r, a[mask_index].name);
  }

  // These references keep the borrowed Python objects alive and borrowed for the whole lifetime of
  // the DrawArgs.
  Ref<render::MaterialSet> set;
  Ref<lighting::IBL> ibl;
  Ref<TerrainRenderParamsObject> params;
  HeightArray heights;
  std::optional<HeightArray> mask;
  std::optional<Ref<terrain::OverlayLayer>> overlay;
};

// Turns the converted arguments into the native call. The mask map is copied into an optional, and
// the overlay becomes a raw pointer or null. aov is null for a plain render and points at the
// targets for an AOV render.
Result<terrain::FrameResult, std::string> draw(terrain::TerrainRenderer& r, const DrawArgs& d,
                                               terrain::AovTargets* aov) {
  std::optional<terrain::HeightMap> mask;
  if (d.mask) mask = d.mask->map;
  return terrain::render_terrain(r, *d.set, *d.ibl, d.params->values, d.overlay ? &**d.overlay : nullptr,
                                 d.heights.map, mask, aov);
}

// Wraps the rendered texture in a Python Frame, giving it its own clones of the renderer's device
// and queue along with the format and size.
PyObject* frame_object(const terrain::TerrainRenderer& r, terrain::FrameResult f) {
  return new_frame_object(Frame{std::move(f.texture), r.device.clone(), r.queue.clone(), f.format, f.width,
                                f.height});
}

PyObject* render_terrain_pbr_pom(PyObject* self, const Args& a) {
  // An exclusive borrow, since rendering uses the native renderer mutably.
  RefMut<TerrainRendererObject> me = borrow_mut<TerrainRendererObject>(self);
  terrain::TerrainRenderer& r = *me->native;
  DrawArgs d(a, 5, r);
  // Checked only after DrawArgs is built, so argument conversion errors take precedence over the
  // unsupported-target error.
  if (a[4].given())
    raise_runtime_error("Custom render targets not yet supported. Use target=None for offscreen rendering.");
  auto frame = draw(r, d, nullptr);
  if (!frame) raise_runtime_error("Rendering failed: " + frame.error());
  return frame_object(r, std::move(frame).value());
}

PyObject* render_with_aov(PyObject* self, const Args& a) {
  RefMut<TerrainRendererObject> me = borrow_mut<TerrainRendererObject>(self);
  terrain::TerrainRenderer& r = *me->native;
  DrawArgs d(a, 4, r);
  // The AOV targets are sized from the parameter record and created before the draw, which writes
  // into them.
  auto targets = terrain::create_aov_targets(r, d.params->values);
  if (!targets) raise_runtime_error("Rendering with AOV failed: " + targets.error());
  auto frame = draw(r, d, &*targets);
  if (!frame) raise_runtime_error("Rendering with AOV failed: " + frame.error());
  // The colour frame is wrapped before the AOV textures are moved out of targets. The albedo,
  // normal and depth textures then go to the AovFrame, and both objects are returned as a 2-tuple
  // (frame, aov).
  PyRef frame_obj = check(frame_object(r, std::move(frame).value()));
  PyRef aov_obj = check(new_aov_frame_object(AovFrame{std::move(targets->albedo), std::move(targets->normal),
                                                      std::move(targets->depth), r.device.clone(), r.queue.clone(),
                                                      targets->width, targets->height}));
  return check(PyTuple_Pack(2, frame_obj.get(), aov_obj.get())).release();
}

// "Failed to parse light <n>: <qualified type name>: <message>" from the pending error.
[[noreturn]] void raise_light_error(size_t index) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // Takes ownership of the pending exception and normalizes it, so value is an exception instance
  // whose str() is the message.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef t = PyRef::steal(type), v = PyRef::steal(value), trace = PyRef::steal(tb);
  std::string type_name = "Exception";
  if (t) {
    PyRef q = PyRef::steal(PyObject_GetAttrString(t.get(), "__qualname__"));
    // Falls back to "Exception" when the type or its __qualname__ cannot be read as text.
    if (q && PyUnicode_Check(q.get())) type_name = PyUnicode_AsUTF8(q.get());
  }
  // Each lookup may itself fail; clearing after each one keeps a secondary error from being
  // pending when the RuntimeError is raised. A ValueError "bad" on item 2 becomes "Failed to parse
  // light 2: ValueError: bad".
  PyErr_Clear();
  std::string message;
  if (v) {
    PyRef s = PyRef::steal(PyObject_Str(v.get()));
    if (s && PyUnicode_Check(s.get())) message = PyUnicode_AsUTF8(s.get());
  }
  PyErr_Clear();
  raise_runtime_error("Failed to parse light " + std::to_string(index) + ": " + type_name + ": " + message);
}

// Parses every list item into a GPU light record before touching the buffer. The first bad item
// aborts the call with its index, and the buffer is left as it was. Only a shared borrow of self
// is taken; the light buffer's mutex serializes writers and readers.
PyObject* set_lights(PyObject* self, const Args& a) {
  Ref<TerrainRendererObject> me = borrow<TerrainRendererObject>(self);
  PyObject* lights = a[0].object;
  // Lists and list subclasses are accepted; tuples and other sequences are refused.
  if (!PyList_Check(lights)) raise_runtime_error("lights must be a list");
  std::vector<lighting::LightGPU> records;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(lights); ++i) {
    PyRef item = PyRef::borrow(PyList_GET_ITEM(lights, i));
    try {
      records.push_back(parse_light_dict(item.get()));
    } catch (const PyErrorSet&) {
      raise_light_error(static_cast<size_t>(i));
    }
  }
  const terrain::TerrainRenderer& r = *me->native;
  // The lock spans both the buffer update and the submit, so another thread cannot write in
  // between.
  std::lock_guard lock(r.light_buffer->mutex);
  if (auto ok = lighting::update_light_buffer(r.light_buffer->buffer, r.device.get(), r.queue.get(), records); !ok)
    raise_runtime_error("Failed to update lights: " + ok.error());
  // The writes are staged until a submit; calls without a frame between them
  // would otherwise pile them up.
  gpu::submit_pending_writes(r.device.get(), r.queue.get());
  Py_RETURN_NONE;
}

PyObject* light_debug_info(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainRendererObject> me = borrow<TerrainRendererObject>(self);
    // Locks the same mutex as set_lights so the debug text sees a complete update.
    std::lock_guard lock(me->native->light_buffer->mutex);
    return to_py(lighting::format_light_buffer_debug(me->native->light_buffer->buffer));
  });
}

PyObject* info(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainRendererObject> me = borrow<TerrainRendererObject>(self);
    return to_py(terrain::renderer_info(*me->native));
  });
}

std::string renderer_repr(const TerrainRendererObject& o) { return terrain::renderer_repr(*o.native); }

}  // namespace

// render_terrain_pbr_pom takes target and water_mask at indices 4 and 5; render_with_aov has no
// target, so its water_mask is at index 4.
void ClassDef<TerrainRendererObject>::define(ClassSpec& c) {
  c.text_signature = "(session)";
  c.tp_new = constructor<TerrainRendererObject, make_terrain_renderer>;
  c.repr = repr<TerrainRendererObject, renderer_repr>;
  c.methods = {
      method<render_terrain_pbr_pom>(
          "TerrainRenderer.render_terrain_pbr_pom",
          "($self, material_set, env_maps, params, heightmap, target=None, water_mask=None)"),
      method<render_with_aov>("TerrainRenderer.render_with_aov",
                              "($self, material_set, env_maps, params, heightmap, water_mask=None)"),
      method<set_lights>("TerrainRenderer.set_lights", "($self, lights)"),
      method_noargs("light_debug_info", light_debug_info, "light_debug_info($self)\n--\n\n"),
      method_noargs("info", info, "info($self)\n--\n\n"),
  };
}

}  // namespace mervane::py

namespace {
using mervane::py::TerrainRendererObject;
MERVANE_CLASS(TerrainRendererObject);
}  // namespace
