// Mesh dict in, mesh dict (or array) out: geometry_subdivide_py,
// geometry_subdivide_adaptive_py, geometry_generate_tangents_py,
// geometry_attach_tangents_py, geometry_displace_heightmap_py,
// geometry_displace_procedural_py.
#include "geometry/displacement.hpp"
#include "geometry/subdivision.hpp"
#include "geometry/tangents.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// Rows (a, b) of a (K, 2) uint32 array; ValueError for another width.
std::vector<geometry::CreasePair> crease_pairs(const std::optional<ArrayIn<uint32_t>>& creases) {
  if (!creases) return {};
  if (creases->shape(1) != 2) raise_value_error("creases must have shape (K, 2)");
  // A mesh within the limits has no more edges than indices.
  return read_rows<geometry::CreasePair>(*creases, {kMaxMeshIndices, "creases"});
}

std::optional<ArrayIn<uint32_t>> creases_arg(PyObject* o) {
  if (!o || o == Py_None) return std::nullopt;
  return read_array_nd<uint32_t>(o, 2, "creases");
}

// The most height samples read from one map: 16384 x 16384.
constexpr Limit kHeightMapLimit{uint64_t{1} << 28, "heightmap"};

std::optional<float> float_or_none(PyObject* o, const char* name) {
  return arg_or<std::optional<float>>(o, name, std::nullopt);
}

}  // namespace

MERVANE_FUNCTION(geometry_subdivide_py, "(mesh, levels, creases=None, preserve_boundary=None)", "") {
  static const Signature sig{"geometry_subdivide_py", {"mesh", "levels", "creases", "preserve_boundary"}, 2};
  PyObject* a[4];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  const auto levels = arg<uint32_t>(a[1], "levels");
  const auto creases = creases_arg(a[2]);
  const bool preserve = arg_or<std::optional<bool>>(a[3], "preserve_boundary", std::nullopt).value_or(true);

  const MeshBuffers mesh = mesh_from_dict(a[0]);
  const auto pairs = crease_pairs(creases);
  return mesh_to_dict(unwrap(geometry::subdivide_mesh(mesh, levels, pairs, preserve)));
}

MERVANE_FUNCTION(geometry_subdivide_adaptive_py,
                 "(mesh, edge_length_limit=None, curvature_threshold=None, max_levels=3, creases=None, "
                 "preserve_boundary=None)",
                 "") {
  static const Signature sig{"geometry_subdivide_adaptive_py",
                             {"mesh", "edge_length_limit", "curvature_threshold", "max_levels", "creases",
                              "preserve_boundary"},
                             1};
  PyObject* a[6];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  const auto edge_limit = float_or_none(a[1], "edge_length_limit");
  const auto curvature = float_or_none(a[2], "curvature_threshold");
  const uint32_t max_levels = a[3] ? arg<uint32_t>(a[3], "max_levels") : 3;
  const auto creases = creases_arg(a[4]);
  const bool preserve = arg_or<std::optional<bool>>(a[5], "preserve_boundary", std::nullopt).value_or(true);

  const MeshBuffers mesh = mesh_from_dict(a[0]);
  const auto pairs = crease_pairs(creases);
  return mesh_to_dict(
      unwrap(geometry::subdivide_adaptive(mesh, edge_limit, curvature, max_levels, pairs, preserve)));
}

MERVANE_FUNCTION(geometry_generate_tangents_py, "(mesh)", "") {
  static const Signature sig{"geometry_generate_tangents_py", {"mesh"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  const MeshBuffers mesh = mesh_from_dict(a[0]);
  return rows_to_array(unwrap(geometry::generate_tangents(mesh)));
}

MERVANE_FUNCTION(geometry_attach_tangents_py, "(mesh)", "") {
  static const Signature sig{"geometry_attach_tangents_py", {"mesh"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  MeshBuffers mesh = mesh_from_dict(a[0]);
  mesh.tangents = unwrap(geometry::generate_tangents(mesh));
  return mesh_to_dict(mesh);
}

MERVANE_FUNCTION(geometry_displace_heightmap_py, "(mesh, heightmap, scale, uv_space=None)", "") {
  static const Signature sig{"geometry_displace_heightmap_py", {"mesh", "heightmap", "scale", "uv_space"}, 3};
  PyObject* a[4];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  ArrayIn<float> heights = read_array_nd<float>(a[1], 2, "heightmap");
  const float scale = arg<float>(a[2], "scale");
  const bool uv_space = arg_or<std::optional<bool>>(a[3], "uv_space", std::nullopt).value_or(false);

  geometry::HeightMap map{static_cast<size_t>(heights.shape(1)), static_cast<size_t>(heights.shape(0)),
                          heights.to_vector(kHeightMapLimit)};
  MeshBuffers mesh = mesh_from_dict(a[0]);
  return mesh_to_dict(unwrap(geometry::displace_heightmap(std::move(mesh), map, scale, uv_space)));
}

MERVANE_FUNCTION(geometry_displace_procedural_py, "(mesh, amplitude, frequency)", "") {
  static const Signature sig{"geometry_displace_procedural_py", {"mesh", "amplitude", "frequency"}, 3};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  const float amplitude = arg<float>(a[1], "amplitude");
  const float frequency = arg<float>(a[2], "frequency");
  MeshBuffers mesh = mesh_from_dict(a[0]);
  return mesh_to_dict(unwrap(geometry::displace_procedural(std::move(mesh), amplitude, frequency)));
}

}  // namespace mervane::py
