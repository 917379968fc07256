// extrude_polygon_py and extrude_polygon_gpu_py: prisms of float32 rings as
// four flat arrays (positions, indices, normals, uvs).
#include <string>
#include <vector>

#include "mesh/mesh_buffers.hpp"
#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "vector/extrusion.hpp"
#include "vector/gpu_extrusion.hpp"

namespace mervane::py {
namespace {

// Columns 0 and 1 of every row, whatever the strides; further columns are
// ignored. `columns_problem` is raised as ValueError for a non-empty array
// of fewer than two columns.
std::vector<Vec2f> read_xy(const ArrayIn<float>& a, const Limit& limit, const std::string& columns_problem) {
  const size_t n = a.rows(limit);
  if (n == 0) return {};
  if (a.shape(1) < 2) raise_value_error(columns_problem + std::to_string(a.shape(1)));
  std::vector<Vec2f> ring(n);
  for (size_t i = 0; i < n; ++i) ring[i] = {a.at(npy_intp(i), 0), a.at(npy_intp(i), 1)};
  return ring;
}

template <class V>
PyRef flat_array(const std::vector<V>& v, size_t components) {
  return check(make_array<float>({npy_intp(v.size() * components)}, reinterpret_cast<const float*>(v.data())));
}

PyObject* prism_tuple(const vector::ExtrudedPolygon& p) {
  PyRef positions = flat_array(p.positions, 3);
  PyRef indices = check(make_array<uint32_t>({npy_intp(p.indices.size())}, p.indices.data()));
  PyRef normals = flat_array(p.normals, 3);
  PyRef uvs = flat_array(p.uvs, 2);
  return check(PyTuple_Pack(4, positions.get(), indices.get(), normals.get(), uvs.get())).release();
}

}  // namespace

MERVANE_FUNCTION(extrude_polygon_py, "(polygon, height)", "") {
  ArrayIn<float> polygon = read_array_nd<float>(a[0].object, 2, a[0].name);
  const float height = arg<float>(a[1]);
  const std::vector<Vec2f> ring =
      read_xy(polygon, {kMaxMeshVertices, "polygon"}, "polygon must have at least 2 columns, got ");
  return prism_tuple(vector::extrude_polygon_prism(ring, height));
}

MERVANE_FUNCTION(extrude_polygon_gpu_py, "(polygons, height)", "") {
  std::vector<ArrayIn<float>> arrays;
  for (const PyRef& item : arg<std::vector<PyRef>>(a[0]))
    arrays.push_back(read_array_nd<float>(item.get(), 2, a[0].name));
  const float height = arg<float>(a[1]);
  if (arrays.empty()) raise_value_error("polygons must not be empty");
  // Every ring is copied before the device is made: bound the total first.
  uint64_t rows = 0;
  for (const ArrayIn<float>& arr : arrays) rows += static_cast<uint64_t>(arr.shape(0));
  check_limit(rows, {kMaxMeshVertices, "polygons"}, "rows");
  std::vector<std::vector<Vec2f>> rings;
  rings.reserve(arrays.size());
  for (size_t i = 0; i < arrays.size(); ++i)
    rings.push_back(read_xy(arrays[i], {kMaxMeshVertices, "polygon"},
                            "polygon " + std::to_string(i) + " must have at least 2 columns, got "));
  auto prism = vector::extrude_polygons_gpu(rings, height);
  if (!prism) raise_runtime_error(prism.error());
  return prism_tuple(*prism);
}

}  // namespace mervane::py
