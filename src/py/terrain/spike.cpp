// TerrainSpike: the tiled terrain renderer, thin over terrain/spike.
#include "terrain/spike/spike.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "py/class.hpp"
#include "py/numpy.hpp"
#include "py/session/memory.hpp"

namespace mervane::py {

// The native record is neither movable nor copyable: the object holds it.
struct TerrainSpikeObject {
  std::unique_ptr<terrain::TerrainSpike> native;
};

template <>
struct ClassDef<TerrainSpikeObject> {
  static constexpr const char* name = "TerrainSpike";
  static void define(ClassSpec& c);
};

namespace {

TerrainSpikeObject make_terrain_spike(const Args& a) {
  terrain::SpikeRequest r;
  r.width = arg<uint32_t>(a[0]);
  r.height = arg<uint32_t>(a[1]);
  r.grid = arg_or<std::optional<uint32_t>>(a[2], std::nullopt).value_or(terrain::kSpikeDefaultGrid);
  r.colormap = arg_or<std::optional<std::string>>(a[3], std::nullopt).value_or("viridis");
  auto made = terrain::create_terrain_spike(r);
  if (!made) raise_runtime_error(made.error());
  return TerrainSpikeObject{std::move(made).value()};
}

void apply(terrain::TerrainSpike& s, const terrain::SpikeUniforms& next) {
  if (auto ok = terrain::apply_uniforms(s, next); !ok) raise_runtime_error(ok.error().message);
}

PyObject* render_png(PyObject* self, const Args& a) {
  const std::string path = arg<std::string>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (auto ok = terrain::render_png(*me->native, path); !ok) raise_runtime_error(ok.error());
  Py_RETURN_NONE;
}

PyObject* set_lod_morph(PyObject* self, const Args& a) {
  const float morph = arg<float>(a[0]);
  const std::optional<float> coarse = arg_or<std::optional<float>>(a[1], std::nullopt);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  next.lod_morph = std::min(std::max(morph, 0.0f), 1.0f);  // NaN stays NaN
  if (coarse) {
    if (!std::isfinite(*coarse) || *coarse < 1.0f) raise_value_error("coarse_factor must be finite and >= 1.0");
    next.coarse_factor = *coarse;
  }
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_depth(PyObject* self, const Args& a) {
  const float depth = arg<float>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (!std::isfinite(depth) || depth < 0.0f) raise_value_error("skirt depth must be finite and >= 0");
  terrain::SpikeUniforms next = me->native->uniforms;
  next.skirt_depth = depth;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_mask(PyObject* self, const Args& a) {
  const uint32_t mask = arg<uint32_t>(a[0]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  next.skirt_mask = mask & 15u;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

PyObject* set_skirt_edges(PyObject* self, const Args& a) {
  const bool left = arg<bool>(a[0]), right = arg<bool>(a[1]), bottom = arg<bool>(a[2]), top = arg<bool>(a[3]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  terrain::SpikeUniforms next = me->native->uniforms;
  next.skirt_mask = uint32_t(left) | uint32_t(right) << 1 | uint32_t(bottom) << 2 | uint32_t(top) << 3;
  apply(*me->native, next);
  Py_RETURN_NONE;
}

Vec3 vec3_arg(Arg a) {
  const auto v = arg<std::array<float, 3>>(a);
  return {v[0], v[1], v[2]};
}

PyObject* set_camera_look_at(PyObject* self, const Args& a) {
  const Vec3 eye = vec3_arg(a[0]), target = vec3_arg(a[1]), up = vec3_arg(a[2]);
  const float fovy = arg<float>(a[3]), znear = arg<float>(a[4]), zfar = arg<float>(a[5]);
  RefMut<TerrainSpikeObject> me = borrow_mut<TerrainSpikeObject>(self);
  if (auto ok = terrain::set_camera_look_at(*me->native, eye, target, up, fovy, znear, zfar); !ok)
    raise_runtime_error(ok.error());
  Py_RETURN_NONE;
}

PyObject* debug_lut_format(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    return to_py(me->native->lut_format);
  });
}

PyObject* debug_uniforms_f32(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    static_assert(sizeof(terrain::Globals) == 44 * sizeof(float));
    return make_array<float>({44}, reinterpret_cast<const float*>(&me->native->globals));
  });
}

PyObject* get_memory_metrics(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<TerrainSpikeObject> me = borrow<TerrainSpikeObject>(self);
    return memory_metrics_dict();
  });
}

}  // namespace

void ClassDef<TerrainSpikeObject>::define(ClassSpec& c) {
  c.text_signature = "(width, height, grid=128, colormap='viridis')";
  c.tp_new = constructor<TerrainSpikeObject, make_terrain_spike>;
  c.methods = {
      method<render_png>("TerrainSpike.render_png", "($self, path)"),
      method<set_lod_morph>("TerrainSpike.set_lod_morph", "($self, morph, coarse_factor=None)"),
      method<set_skirt_depth>("TerrainSpike.set_skirt_depth", "($self, depth)"),
      method<set_skirt_mask>("TerrainSpike.set_skirt_mask", "($self, mask)"),
      method<set_skirt_edges>("TerrainSpike.set_skirt_edges", "($self, left, right, bottom, top)"),
      method<set_camera_look_at>("TerrainSpike.set_camera_look_at",
                                 "($self, eye, target, up, fovy_deg, znear, zfar)"),
      method_noargs("debug_lut_format", debug_lut_format, "debug_lut_format($self)\n--\n\n"),
      method_noargs("debug_uniforms_f32", debug_uniforms_f32, "debug_uniforms_f32($self)\n--\n\n"),
      method_noargs("get_memory_metrics", get_memory_metrics, "get_memory_metrics($self)\n--\n\n"),
  };
}

}  // namespace mervane::py

namespace {
using mervane::py::TerrainSpikeObject;
MERVANE_CLASS(TerrainSpikeObject);
}  // namespace
