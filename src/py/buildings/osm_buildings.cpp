// import_osm_buildings_extrude_py and import_osm_buildings_from_geojson_py:
// footprints extruded to block buildings, merged into one mesh dict.
#include "buildings/osm_buildings.hpp"
#include "geometry/extrude.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// The building of one feature dict: "coords" (N, 2) float32 and the height
// under `key` through the float protocol (`fallback` when absent or not a
// number).
MeshBuffers extrude_feature_dict(PyObject* item, const std::string& key, float fallback) {
  // Each feature must be a dict, and anything else raises a conversion error.
  if (!PyDict_Check(item)) raise_conversion(item, "PyDict");
  PyRef coords_key = check(PyUnicode_FromString("coords"));
  // PyDict_GetItemWithError returns null both when the key is absent and when the lookup fails.
  // check_py_error raises a pending lookup error first, so only a truly missing key gives the
  // ValueError.
  PyRef coords = PyRef::borrow(PyDict_GetItemWithError(item, coords_key.get()));
  if (!coords) {
    check_py_error();
    raise_value_error("feature missing 'coords'");
  }
  ArrayIn<float> ring_array = read_array_nd<float>(coords.get(), 2);
  // read_array_nd fixes only the rank at 2, so the second dimension is checked here to be exactly
  // 2 for x and y.
  if (ring_array.shape(1) != 2) raise_value_error("coords must have shape (N, 2)");
  // The number of rows is capped at kMaxMeshVertices, and errors name the parameter "coords".
  const std::vector<Vec2f> ring = read_rows<Vec2f>(ring_array, {kMaxMeshVertices, "coords"});

  PyRef height_key = check(to_py(key));
  const float height =
      extract_f32_or_none(PyRef::borrow(PyDict_GetItemWithError(item, height_key.get()))).value_or(fallback);
  return unwrap(geometry::extrude_polygon(ring, height, 1.0f));
}

}  // namespace

MERVANE_FUNCTION(import_osm_buildings_extrude_py, "(features, default_height=10.0, height_key=None)", "") {
  const float fallback = arg_or<float>(a[1], 10.0f);
  // When height_key is absent or None, heights are read from the key "height".
  const std::string key = arg_or<std::optional<std::string>>(a[2], std::nullopt).value_or("height");
  PyRef it = check(PyObject_GetIter(a[0].object));
  std::vector<MeshBuffers> meshes;
  // PyIter_Next returns null both at the end and on error, so check_py_error after the loop tells
  // the two apart. Stealing each item means it is released once its extrusion is done.
  while (PyObject* next = PyIter_Next(it.get())) {
    PyRef item = PyRef::steal(next);
    meshes.push_back(extrude_feature_dict(item.get(), key, fallback));
  }
  check_py_error();
  // All extruded footprints are merged into one mesh, and a failure in the merge raises through
  // unwrap.
  return mesh_to_dict(unwrap(buildings::merge_meshes(meshes)));
}

MERVANE_FUNCTION(import_osm_buildings_from_geojson_py, "(geojson, default_height=10.0, height_key=None)", "") {
  const std::string text = arg<std::string>(a[0]);
  const float fallback = arg_or<float>(a[1], 10.0f);
  const std::string key = arg_or<std::optional<std::string>>(a[2], std::nullopt).value_or("height");
  // The GeoJSON path hands the text, default height and key to import_geojson_buildings unchanged.
  return mesh_to_dict(unwrap(buildings::import_geojson_buildings(text, fallback, key)));
}

}  // namespace mervane::py
