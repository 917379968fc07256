// converters_multipolygonz_to_obj_py.
#include "converters/multipolygon.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(converters_multipolygonz_to_obj_py, "(polys)", "") {
  // A non-list is refused: the error from raise_conversion is passed through wrap_argument_error
  // with the argument's name while it is pending, then rethrown.
  if (!PyList_Check(a[0].object)) {
    try {
      raise_conversion(a[0].object, "PyList");
    } catch (const PyErrorSet&) {
      wrap_argument_error(a[0].name);
      throw;
    }
  }
  PyRef list = PyRef::borrow(a[0].object);
  std::vector<std::vector<Vec3f>> polygons;
  uint64_t vertices = 0, indices = 0;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    PyRef item = PyRef::borrow(PyList_GET_ITEM(list.get(), i));
    ArrayIn<float> rows = read_array_nd<float>(item.get(), 2);
    if (rows.shape(1) != 3) raise_value_error("polygon must have shape (N,3)");
    polygons.push_back(read_rows<Vec3f>(rows));
    // Polygons with fewer than 3 points stay in the list but add nothing to the totals; an n-point
    // polygon counts n vertices and 3*(n-2) indices, e.g. a pentagon adds 5 and 9.
    if (polygons.back().size() >= 3) {
      vertices += polygons.back().size();
      indices += 3 * (polygons.back().size() - 2);
    }
  }
  // The totals are checked before multipolygonz_to_mesh runs, so an oversized input is refused
  // before any mesh is built.
  raise_if(check_mesh_size(vertices, indices, "these polygons"));
  return mesh_to_dict(converters::multipolygonz_to_mesh(polygons));
}

}  // namespace mervane::py
