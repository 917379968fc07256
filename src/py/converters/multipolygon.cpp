// converters_multipolygonz_to_obj_py.
#include <limits>

#include "converters/multipolygon.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(converters_multipolygonz_to_obj_py, "(polys)", "") {
  if (!PyList_Check(a[0].object)) {
    try {
      raise_conversion(a[0].object, "PyList");
    } catch (const PyErrorSet&) {
      wrap_argument_error(a[0].name);
      throw;
    }
  }
  PyRef list = PyRef::borrow(a[0].object);
  // Shapes first: the size of the result is checked before any copy.
  std::vector<ArrayIn<float>> rings;
  uint64_t vertices = 0, indices = 0;
  constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    ArrayIn<float> rows = read_array_nd<float>(PyList_GET_ITEM(list.get(), i), 2);
    if (rows.shape(1) != 3) raise_value_error("polygon must have shape (N,3)");
    const auto n = static_cast<uint64_t>(rows.shape(0));
    if (n >= 3) {  // saturating: a zero-stride view may claim any size
      vertices = n > kSaturated - vertices ? kSaturated : vertices + n;
      indices = 3 * (n - 2) > kSaturated - indices ? kSaturated : indices + 3 * (n - 2);
    }
    rings.push_back(std::move(rows));
  }
  raise_if(check_mesh_size(vertices, indices, "these polygons"));
  std::vector<std::vector<Vec3f>> polygons;
  polygons.reserve(rings.size());
  for (const ArrayIn<float>& rows : rings) polygons.push_back(read_rows<Vec3f>(rows, {kMaxMeshVertices, "polygon"}));
  return mesh_to_dict(converters::multipolygonz_to_mesh(polygons));
}

}  // namespace mervane::py
