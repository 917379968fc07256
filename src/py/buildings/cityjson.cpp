// parse_cityjson_py: the buildings of a CityJSON document as dicts.
#include "buildings/cityjson/parser.hpp"
#include "py/buildings/material_dict.hpp"
#include "py/registry.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace mervane::py {
namespace {

using buildings::CityJsonBuilding;
using buildings::CityJsonDocument;

// Python floats for 32-bit values, shared between equal values: a building's
// positions repeat a few coordinates and its normals a few directions, so
// most list items reuse a float made earlier. Direct-mapped on the bits.
class FloatCache {
 public:
  FloatCache() = default;
  FloatCache(const FloatCache&) = delete;
  FloatCache& operator=(const FloatCache&) = delete;
  ~FloatCache() {
    for (PyObject* o : objects_) Py_XDECREF(o);
  }

  // A new reference to a float equal to `value`.
  PyObject* get(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const size_t slot = (bits * 0x9E3779B1u) >> (32 - kSlotBits);
    PyObject*& cached = objects_[slot];
    if (!cached || bits_[slot] != bits) {
      PyObject* made = check(PyFloat_FromDouble(value)).release();
      Py_XDECREF(cached);
      cached = made;
      bits_[slot] = bits;
    }
    Py_INCREF(cached);
    return cached;
  }

 private:
  static constexpr int kSlotBits = 12;
  std::array<PyObject*, size_t{1} << kSlotBits> objects_{};
  std::array<uint32_t, size_t{1} << kSlotBits> bits_{};
};

PyObject* float_list(const std::vector<float>& values, FloatCache& floats) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), floats.get(values[i]));
  return list.release();
}

PyObject* int_list(const std::vector<uint32_t>& values) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromUnsignedLong(values[i])).release());
  return list.release();
}

// Holds the cyclic garbage collector off while the result is built: its
// tens of thousands of lists and dicts hold no cycles, and each collection
// would walk all of them again. The collector's earlier state comes back.
class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable()) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  int was_enabled_;
};

void dict_set_new(PyObject* dict, const char* key, PyObject* value) {
  PyRef v = check(value);
  if (PyDict_SetItemString(dict, key, v.get()) < 0) throw PyErrorSet{};
}

PyObject* metadata_dict(const CityJsonDocument& doc) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "version", doc.version);
  dict_set(d.get(), "crs_epsg", doc.crs_epsg);
  dict_set(d.get(), "scale", doc.transform.scale);
  dict_set(d.get(), "translate", doc.transform.translate);
  if (doc.extent) dict_set(d.get(), "extent", *doc.extent);
  return d.release();
}

PyObject* building_dict(const CityJsonBuilding& b, FloatCache& floats) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "id", b.id);
  dict_set(d.get(), "vertex_count", b.mesh.positions.size() / 3);
  dict_set(d.get(), "triangle_count", b.mesh.indices.size() / 3);
  dict_set(d.get(), "lod", static_cast<unsigned>(b.lod));
  dict_set(d.get(), "height", b.height);
  dict_set(d.get(), "ground_height", b.ground_height);
  dict_set(d.get(), "roof_type", std::string(buildings::roof_type_name(b.roof_type)));
  dict_set_new(d.get(), "material", material_to_dict(b.material, false));
  dict_set_new(d.get(), "positions", float_list(b.mesh.positions, floats));
  dict_set_new(d.get(), "indices", int_list(b.mesh.indices));
  dict_set_new(d.get(), "normals", float_list(b.normals, floats));
  return d.release();
}

}  // namespace

MERVANE_FUNCTION(parse_cityjson_py, "(data)", "Python binding for CityJSON parsing") {
  auto doc = buildings::parse_cityjson(arg<BytesView>(a[0]).bytes);
  if (!doc) raise_value_error(doc.error());
  GcPause pause;
  FloatCache floats;
  PyRef result = check(PyDict_New());
  dict_set_new(result.get(), "metadata", metadata_dict(*doc));
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(doc->buildings.size())));
  for (size_t i = 0; i < doc->buildings.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), building_dict(doc->buildings[i], floats));
  dict_set(result.get(), "buildings", PyRef::borrow(list.get()));
  dict_set(result.get(), "building_count", doc->buildings.size());
  return result.release();
}

}  // namespace mervane::py
