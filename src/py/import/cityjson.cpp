// parse_cityjson_py: the buildings of a CityJSON document as dicts.
#include "import/cityjson/parser.hpp"
#include "py/import/material_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using buildings::CityJsonBuilding;
using buildings::CityJsonDocument;

// A list of Python floats or ints, made without per-item conversion checks.
template <class T>
PyObject* flat_list(const std::vector<T>& values) {
  // The list is created at full length, and every slot is filled below; PyList_SET_ITEM takes over
  // the item's new reference.
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item;
    // Floating-point elements become Python floats; all other element types go through unsigned
    // long.
    if constexpr (std::is_floating_point_v<T>) item = PyFloat_FromDouble(values[i]);
    else item = PyLong_FromUnsignedLong(values[i]);
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(item).release());
  }
  return list.release();
}

void dict_set_new(PyObject* dict, const char* key, PyObject* value) {
  // value is a new reference (null makes check throw); the dict keeps its own reference and v
  // drops ours at scope end.
  PyRef v = check(value);
  if (PyDict_SetItemString(dict, key, v.get()) < 0) throw PyErrorSet{};
}

PyObject* metadata_dict(const CityJsonDocument& doc) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "version", doc.version);
  dict_set(d.get(), "crs_epsg", doc.crs_epsg);
  dict_set(d.get(), "scale", doc.transform.scale);
  dict_set(d.get(), "translate", doc.transform.translate);
  // The extent key is set only when the document has one, so it is absent rather than None
  // otherwise.
  if (doc.extent) dict_set(d.get(), "extent", *doc.extent);
  return d.release();
}

PyObject* building_dict(const CityJsonBuilding& b) {
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "id", b.id);
  // Positions and indices are flat arrays of triples, so the counts divide by 3; for example, 30
  // floats give 10 vertices.
  dict_set(d.get(), "vertex_count", b.mesh.positions.size() / 3);
  dict_set(d.get(), "triangle_count", b.mesh.indices.size() / 3);
  dict_set(d.get(), "lod", static_cast<unsigned>(b.lod));
  dict_set(d.get(), "height", b.height);
  dict_set(d.get(), "ground_height", b.ground_height);
  dict_set(d.get(), "roof_type", std::string(buildings::roof_type_name(b.roof_type)));
  dict_set_new(d.get(), "material", material_to_dict(b.material, false));
  dict_set_new(d.get(), "positions", flat_list(b.mesh.positions));
  dict_set_new(d.get(), "indices", flat_list(b.mesh.indices));
  dict_set_new(d.get(), "normals", flat_list(b.normals));
  return d.release();
}

}  // namespace

MERVANE_FUNCTION(parse_cityjson_py, "(data)", "Python binding for CityJSON parsing") {
  auto doc = buildings::parse_cityjson(arg<BytesView>(a[0]).bytes);
  // A parse failure becomes a ValueError that carries the parser's message.
  if (!doc) raise_value_error(doc.error());
  PyRef result = check(PyDict_New());
  dict_set_new(result.get(), "metadata", metadata_dict(*doc));
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(doc->buildings.size())));
  for (size_t i = 0; i < doc->buildings.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), building_dict(doc->buildings[i]));
  // Borrowing gives dict_set its own reference while `list` still holds the original, which is
  // released at scope end.
  dict_set(result.get(), "buildings", PyRef::borrow(list.get()));
  dict_set(result.get(), "building_count", doc->buildings.size());
  return result.release();
}

}  // namespace mervane::py
