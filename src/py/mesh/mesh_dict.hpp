#pragma once
// The mesh dict: the Python form of MeshBuffers. Both directions copy; no
// array memory is shared between NumPy and a native mesh.
//
//   MeshBuffers m = mesh_from_dict(dict_arg);   // raises ValueError / TypeError
//   return mesh_to_dict(m);                      // new reference
//
// Keys of the dict, in this order: "positions" (N, 3) float32, "normals"
// (N, 3) or (0, 3), "uvs" (N, 2) or (0, 2), "tangents" (N, 4) or (0, 4),
// "indices" uint32 (M,), "vertex_count", "triangle_count". An empty mesh keeps
// the (0, k) shapes, so every result can be passed back in.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "mesh/mesh_buffers.hpp"
#include "py/numpy.hpp"

namespace mervane::py {

// The arrays of a mesh dict with every type, shape and size checked and
// nothing copied yet, so a caller can check its other arguments first.
struct CheckedMeshDict {
  ArrayIn<float> positions;
  std::optional<ArrayIn<float>> normals, uvs, tangents;
  ArrayIn<uint32_t> indices;
  MeshBuffers read() const;  // the copy
};

// `dict` must already be a dict or dict subclass (checked by the caller as an
// argument: see check_dict_arg). mesh_from_dict is check_mesh_dict(dict).read().
CheckedMeshDict check_mesh_dict(PyObject* dict);
MeshBuffers mesh_from_dict(PyObject* dict);
PyObject* mesh_to_dict(const MeshBuffers& mesh);

// Argument check for a `mesh` parameter: a dict or dict subclass, else the
// argument TypeError naming the parameter.
void check_dict_arg(PyObject* o, const char* name);

// Raises the Python form of a geometry error: ValueError for invalid
// arguments and size limits, IndexError for out-of-range indices.
[[noreturn]] void raise_geometry_error(const GeometryError& e);

template <class T>
T unwrap(GeometryResult<T>&& r) {
  if (!r) raise_geometry_error(r.error());
  return std::move(r).value();
}
inline void raise_if(const std::optional<GeometryError>& e) {
  if (e) raise_geometry_error(*e);
}

// The rows of a two-dimensional array as records of K = sizeof(V) / sizeof(T)
// elements (Vec3f from float32, CreasePair from uint32), in logical order
// whatever the strides, copied once. More than `limit` rows are refused from
// the shape before anything is allocated. The caller has checked that the
// second dimension is K.
template <class V, class T>
std::vector<V> read_rows(const ArrayIn<T>& a, const Limit& limit) {
  constexpr npy_intp K = sizeof(V) / sizeof(T);
  static_assert(K * sizeof(T) == sizeof(V) && std::is_trivially_copyable_v<V>);
  const size_t n = a.rows(limit);
  if (a.ndim() != 2 || a.shape(1) != K)  // callers check first, with their own text
    raise_value_error(std::string(limit.name) + " must have " + std::to_string(K) + " columns");
  std::vector<V> out(n);
  if (n) copy_elements<T>(a.array(), static_cast<void*>(out.data()));
  return out;
}

// A new float32 array of shape (rows, K) holding `v` (rows may be 0).
template <class V>
PyObject* rows_to_array(const std::vector<V>& v) {
  constexpr npy_intp K = sizeof(V) / sizeof(float);
  return make_array<float>({static_cast<npy_intp>(v.size()), K}, reinterpret_cast<const float*>(v.data()));
}

}  // namespace mervane::py
