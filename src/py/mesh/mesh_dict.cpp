/*
 * Moves meshes between a Python dict and MeshBuffers in two steps. check_mesh_dict looks up each
 * key, requires a 2-D float array with the right column count, checks row counts against the
 * limits, and keeps the arrays uncopied. CheckedMeshDict::read then copies them into vectors.
 * "positions" and "indices" are required; normals, uvs and tangents may be absent or None and then
 * read as empty vectors. mesh_to_dict reverses this and writes (0, k) arrays for missing
 * attributes, and raise_geometry_error turns native geometry errors into IndexError or ValueError.
 */
#include "py/mesh/mesh_dict.hpp"

#include <optional>
#include <string>

namespace mervane::py {
namespace {

// dict[key], null when absent; a failing lookup raises.
PyObject* lookup(PyObject* dict, const char* key) {
  // PyDict_GetItemWithError returns null both for a missing key and for a failed lookup, so
  // check_py_error must follow to tell the two apart. The key object is created anew on each call
  // and released when k goes out of scope.
  PyRef k = check(PyUnicode_FromString(key));
  PyObject* item = PyDict_GetItemWithError(dict, k.get());
  if (!item) check_py_error();
  return item;  // borrowed
}

// All four vertex attributes share kMaxMeshVertices as their row cap; the text names the array in
// the limit error.
constexpr Limit kPositionLimit{kMaxMeshVertices, "positions array"};
constexpr Limit kNormalLimit{kMaxMeshVertices, "normals array"};
constexpr Limit kUvLimit{kMaxMeshVertices, "uvs array"};
constexpr Limit kTangentLimit{kMaxMeshVertices, "tangents array"};

// An optional vertex attribute of K components, its shape and size checked;
// absent or None gives nothing.
std::optional<ArrayIn<float>> attribute(PyObject* dict, const char* key, npy_intp K, const Limit& limit,
                                        const char* shape_error) {
  // None counts as absent, so {"normals": None} and a dict without "normals" give the same result.
  PyObject* o = lookup(dict, key);
  if (!o || o == Py_None) return std::nullopt;
  ArrayIn<float> a = read_array_nd<float>(o, 2);
  if (a.shape(1) != K) raise_value_error(shape_error);
  // Called only for its limit check, with the row count discarded: too many rows are refused here,
  // before read copies anything.
  a.rows(limit);
  return a;
}

template <class V>
std::vector<V> read_attribute(const std::optional<ArrayIn<float>>& a, const Limit& limit) {
  // An absent attribute becomes an empty vector, the form MeshBuffers uses for a missing
  // attribute; a present one is copied row by row.
  return a ? read_rows<V>(*a, limit) : std::vector<V>{};
}

constexpr Limit kIndexLimit{kMaxMeshIndices, "indices array"};

// The indices array, its shape and size checked.
ArrayIn<uint32_t> indices_array(PyObject* dict) {
  // Unlike the vertex attributes, indices may not be absent.
  PyObject* o = lookup(dict, "indices");
  if (!o) raise_value_error("mesh dict missing 'indices'");
  // An array that is already uint32 and 2-D is taken as is and must be (M, 3); for example, shape
  // (2, 3) gives two triangles. The limit applies to the total element count, so (M, 3) and (3M,)
  // arrays meet the same cap.
  if (is_array_of(o, NPY_UINT32) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) == 2) {
    ArrayIn<uint32_t> a(o);
    if (a.shape(1) != 3) raise_value_error("indices array must have shape (M, 3) when 2D");
    check_limit(static_cast<uint64_t>(a.size()), kIndexLimit, "elements");
    return a;
  }
  // Any other input must read as a 1-D contiguous uint32 array whose length is a multiple of 3;
  // length 9 gives three triangles and length 7 is refused.
  ArrayIn<uint32_t> a = read_array_nd<uint32_t>(o, 1);
  if (!a.c_contiguous()) raise_type_error("The given array is not contiguous");
  if (a.shape(0) % 3 != 0) raise_value_error("indices length must be a multiple of 3");
  check_limit(static_cast<uint64_t>(a.size()), kIndexLimit, "elements");
  return a;
}

}  // namespace

// PyDict_Check also accepts dict subclasses. For anything else, raise_conversion throws
// PyErrorSet; the catch adds the parameter name with wrap_argument_error, then rethrows the same
// exception.
void check_dict_arg(PyObject* o, const char* name) {
  if (PyDict_Check(o)) return;
  try {
    raise_conversion(o, "PyDict");
  } catch (const PyErrorSet&) {
    wrap_argument_error(name);
    throw;
  }
}

// The checks run in a fixed order, positions, normals, uvs, tangents, then indices, and the first
// failure raises. A dict with several faults always reports the earliest one in this order.
CheckedMeshDict check_mesh_dict(PyObject* dict) {
  PyObject* positions = lookup(dict, "positions");
  if (!positions) raise_value_error("mesh dict missing 'positions'");
  ArrayIn<float> p = read_array_nd<float>(positions, 2);
  if (p.shape(1) != 3) raise_value_error("positions array must have shape (N, 3)");
  // Only the row limit is checked here; the positions data is copied later, in read.
  p.rows(kPositionLimit);
  auto normals = attribute(dict, "normals", 3, kNormalLimit, "normals array must have shape (N, 3)");
  auto uvs = attribute(dict, "uvs", 2, kUvLimit, "uvs array must have shape (N, 2)");
  auto tangents = attribute(dict, "tangents", 4, kTangentLimit, "tangents array must have shape (N, 4)");
  ArrayIn<uint32_t> indices = indices_array(dict);
  // Arrays are moved into the result, so the checked views pass to the caller and nothing is
  // copied yet.
  return {std::move(p), std::move(normals), std::move(uvs), std::move(tangents), std::move(indices)};
}

// The copy step. read_rows checks the limits again while copying, and indices are flattened by
// to_vector whether they came as (M, 3) or (3M,).
MeshBuffers CheckedMeshDict::read() const {
  MeshBuffers m;
  m.positions = read_rows<Vec3f>(positions, kPositionLimit);
  m.normals = read_attribute<Vec3f>(normals, kNormalLimit);
  m.uvs = read_attribute<Vec2f>(uvs, kUvLimit);
  m.tangents = read_attribute<Vec4f>(tangents, kTangentLimit);
  m.indices = indices.to_vector(kIndexLimit);
  return m;
}

// Check and copy in one call, for callers that have no other arguments to validate in between.
MeshBuffers mesh_from_dict(PyObject* dict) { return check_mesh_dict(dict).read(); }

PyObject* mesh_to_dict(const MeshBuffers& m) {
  // Static empty vectors let each conditional below yield a reference to either the mesh's vector
  // or an empty one without copying. rows_to_array then gives them shapes (0, 3), (0, 2) and (0,
  // 4).
  static const std::vector<Vec3f> no3;
  static const std::vector<Vec2f> no2;
  static const std::vector<Vec4f> no4;
  PyRef d = check(PyDict_New());
  // put takes ownership of each new value through a PyRef, so the value is released even when
  // insertion fails. PyDict_SetItemString adds its own reference, and check raises when the value
  // could not be created.
  auto put = [&](const char* key, PyObject* value) {
    PyRef v = check(value);
    if (PyDict_SetItemString(d.get(), key, v.get()) < 0) throw PyErrorSet{};
  };
  put("positions", rows_to_array(m.positions));
  put("normals", rows_to_array(m.has_normals() ? m.normals : no3));
  put("uvs", rows_to_array(m.has_uvs() ? m.uvs : no2));
  put("tangents", rows_to_array(m.has_tangents() ? m.tangents : no4));
  // indices are always written 1-D with shape (M,), even when they were read from an (M, 3) array.
  put("indices", make_array<uint32_t>({static_cast<npy_intp>(m.indices.size())}, m.indices.data()));
  put("vertex_count", PyLong_FromSize_t(m.vertex_count()));
  put("triangle_count", PyLong_FromSize_t(m.triangle_count()));
  // release hands the dict's only reference to the caller.
  return d.release();
}

void raise_geometry_error(const GeometryError& e) {
  // IndexOutOfRange leaves through raise_index_error. Every other kind, listed or not, falls
  // through to ValueError with the same message.
  switch (e.kind) {
    case GeometryError::Kind::IndexOutOfRange: raise_index_error(e.message);
    case GeometryError::Kind::InvalidArgument:
    case GeometryError::Kind::TooLarge: break;
  }
  raise_value_error(e.message);
}

}  // namespace mervane::py
