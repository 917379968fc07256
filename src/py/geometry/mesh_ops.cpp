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

// A mesh within the limits has no more edges than indices.
constexpr Limit kCreaseLimit{kMaxMeshIndices, "creases"};

// ValueError for a width other than 2 or too many rows.
void check_creases(const std::optional<ArrayIn<uint32_t>>& creases) {
  if (!creases) return;
  if (creases->shape(1) != 2) raise_value_error("creases must have shape (K, 2)");
  // Called only for its check of the row count against kCreaseLimit; the returned value is
  // discarded.
  creases->rows(kCreaseLimit);
}

// Rows (a, b) of a (K, 2) uint32 array, checked by check_creases.
std::vector<geometry::CreasePair> crease_pairs(const std::optional<ArrayIn<uint32_t>>& creases) {
  if (!creases) return {};
  return read_rows<geometry::CreasePair>(*creases, kCreaseLimit);
}

// An absent argument gives nullopt; a given one must be a 2-D uint32 array, and its width is
// checked later by check_creases.
std::optional<ArrayIn<uint32_t>> creases_arg(Arg a) {
  if (!a.given()) return std::nullopt;
  return read_array_nd<uint32_t>(a.object, 2, a.name);
}

// The most height samples read from one map: 16384 x 16384.
constexpr Limit kHeightMapLimit{uint64_t{1} << 28, "heightmap"};

// An absent argument gives nullopt.
std::optional<float> float_or_none(Arg a) { return arg_or<std::optional<float>>(a, std::nullopt); }

}  // namespace

// All arguments are parsed first, then the mesh dict and creases are checked, and only then are
// the mesh buffers and crease pairs read, so bad input fails before either is read.
MERVANE_FUNCTION(geometry_subdivide_py, "(mesh, levels, creases=None, preserve_boundary=None)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const auto levels = arg<uint32_t>(a[1]);
  const auto creases = creases_arg(a[2]);
  const bool preserve = arg_or<std::optional<bool>>(a[3], std::nullopt).value_or(true);

  const CheckedMeshDict checked = check_mesh_dict(a[0].object);
  check_creases(creases);
  const MeshBuffers mesh = checked.read();
  const auto pairs = crease_pairs(creases);
  return mesh_to_dict(unwrap(geometry::subdivide_mesh(mesh, levels, pairs, preserve)));
}

MERVANE_FUNCTION(geometry_subdivide_adaptive_py,
                 "(mesh, edge_length_limit=None, curvature_threshold=None, max_levels=3, creases=None, "
                 "preserve_boundary=None)",
                 "") {
  check_dict_arg(a[0].object, a[0].name);
  const auto edge_limit = float_or_none(a[1]);
  const auto curvature = float_or_none(a[2]);
  // The Arg's own truth test decides whether max_levels is read or defaults to 3, rather than
  // arg_or as the other optional arguments use.
  const uint32_t max_levels = a[3] ? arg<uint32_t>(a[3]) : 3;
  const auto creases = creases_arg(a[4]);
  const bool preserve = arg_or<std::optional<bool>>(a[5], std::nullopt).value_or(true);

  const CheckedMeshDict checked = check_mesh_dict(a[0].object);
  check_creases(creases);
  const MeshBuffers mesh = checked.read();
  const auto pairs = crease_pairs(creases);
  return mesh_to_dict(
      unwrap(geometry::subdivide_adaptive(mesh, edge_limit, curvature, max_levels, pairs, preserve)));
}

// The mesh is read with mesh_from_dict, without the separate check_mesh_dict step the subdivision
// entries use; the result is the tangent rows as an array, not a mesh dict.
MERVANE_FUNCTION(geometry_generate_tangents_py, "(mesh)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const MeshBuffers mesh = mesh_from_dict(a[0].object);
  return rows_to_array(unwrap(geometry::generate_tangents(mesh)));
}

MERVANE_FUNCTION(geometry_attach_tangents_py, "(mesh)", "") {
  check_dict_arg(a[0].object, a[0].name);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  // Tangents are computed from the unchanged buffers and then stored on them, and the result is a
  // new dict built from these local buffers.
  mesh.tangents = unwrap(geometry::generate_tangents(mesh));
  return mesh_to_dict(mesh);
}

MERVANE_FUNCTION(geometry_displace_heightmap_py, "(mesh, heightmap, scale, uv_space=None)", "") {
  check_dict_arg(a[0].object, a[0].name);
  ArrayIn<float> heights = read_array_nd<float>(a[1].object, 2, a[1].name);
  const float scale = arg<float>(a[2]);
  const bool uv_space = arg_or<std::optional<bool>>(a[3], std::nullopt).value_or(false);

  // The sample count is checked before the mesh is read and before the heights are copied, e.g. a
  // 20000 x 20000 map holds 400,000,000 samples, above the limit of 268,435,456, and fails here.
  check_limit(static_cast<uint64_t>(heights.size()), kHeightMapLimit, "elements");
  const CheckedMeshDict checked = check_mesh_dict(a[0].object);
  // The map is built from shape(1), then shape(0), then the samples copied under the same limit.
  geometry::HeightMap map{static_cast<size_t>(heights.shape(1)), static_cast<size_t>(heights.shape(0)),
                          heights.to_vector(kHeightMapLimit)};
  MeshBuffers mesh = checked.read();
  return mesh_to_dict(unwrap(geometry::displace_heightmap(std::move(mesh), map, scale, uv_space)));
}

// Amplitude and frequency reach displace_procedural unchecked; its errors come back through
// unwrap.
MERVANE_FUNCTION(geometry_displace_procedural_py, "(mesh, amplitude, frequency)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const float amplitude = arg<float>(a[1]);
  const float frequency = arg<float>(a[2]);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  return mesh_to_dict(unwrap(geometry::displace_procedural(std::move(mesh), amplitude, frequency)));
}

}  // namespace mervane::py
