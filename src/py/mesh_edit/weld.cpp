// geometry_weld_mesh_py.
#include "mesh_edit/weld.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using mesh_edit::WeldOptions;

// A present key is converted with Python's float conversion (its own
// TypeError, unprefixed); a missing key keeps the default.
void read_option(PyObject* options, const char* key, float& value) {
  // A null result means either the key is missing or the lookup failed. check_py_error is reached
  // in both cases, and value is left unchanged.
  PyRef name = check(PyUnicode_FromString(key));
  PyObject* item = PyDict_GetItemWithError(options, name.get());  // borrowed
  if (!item) check_py_error();
  else value = from_py<float>(item);
}

}  // namespace

// Returns {"mesh", "remap", "collapsed"}. When options is given it must be a dict, and only its
// two epsilon keys are read; any other key is ignored.
MERVANE_FUNCTION(geometry_weld_mesh_py, "(positions, indices, uvs=None, options=None)", "") {
  ArrayIn<float> positions = read_array_nd<float>(a[0].object, 2, a[0].name);
  ArrayIn<uint32_t> indices = read_array_nd<uint32_t>(a[1].object, 2, a[1].name);
  std::optional<ArrayIn<float>> uvs;
  if (a[2].given()) uvs.emplace(read_array_nd<float>(a[2].object, 2, a[2].name));
  PyObject* options = a[3].given() ? a[3].object : nullptr;
  if (options) check_dict_arg(options, a[3].name);
  if (positions.shape(1) != 3) raise_value_error("positions must have shape (N, 3)");
  if (uvs && uvs->shape(1) != 2) raise_value_error("uvs must have shape (N, 2)");

  WeldOptions opts;
  if (options) {
    // Options are converted before the size checks, so a non-float epsilon fails before any limit
    // error.
    read_option(options, "position_epsilon", opts.position_epsilon);
    read_option(options, "uv_epsilon", opts.uv_epsilon);
  }

  // Every size is checked before any array is copied.
  constexpr Limit kPositions{kMaxMeshVertices, "positions"}, kIndices{kMaxMeshIndices, "indices"},
      kUvs{kMaxMeshVertices, "uvs"};
  positions.rows(kPositions);
  check_limit(static_cast<uint64_t>(indices.size()), kIndices, "elements");
  if (uvs) uvs->rows(kUvs);

  const std::vector<Vec3f> p = read_rows<Vec3f>(positions, kPositions);
  const std::vector<uint32_t> idx = indices.to_vector(kIndices);
  std::vector<Vec2f> uv;
  if (uvs) uv = read_rows<Vec2f>(*uvs, kUvs);
  // The span points into uv, which lives until the end of the call. Passing nullopt when no uvs
  // were given keeps that case distinct from an empty uv array.
  std::optional<std::span<const Vec2f>> uv_span;
  if (uvs) uv_span = std::span<const Vec2f>(uv);

  mesh_edit::WeldResult r = unwrap(mesh_edit::weld_mesh(p, idx, uv_span, opts));

  PyRef out = check(PyDict_New());
  dict_set(out.get(), "mesh", check(mesh_to_dict(r.mesh)));
  // The remap vector is copied into a new 1-D uint32 array of the same length.
  dict_set(out.get(), "remap", check(make_array<uint32_t>({static_cast<npy_intp>(r.remap.size())}, r.remap.data())));
  dict_set(out.get(), "collapsed", r.collapsed);
  return out.release();
}

}  // namespace mervane::py
