#include "py/mesh/mesh_dict.hpp"

#include <string>

namespace mervane::py {
namespace {

// dict[key], null when absent; a failing lookup raises.
PyObject* lookup(PyObject* dict, const char* key) {
  PyRef k = check(PyUnicode_FromString(key));
  PyObject* item = PyDict_GetItemWithError(dict, k.get());
  if (!item) check_py_error();
  return item;  // borrowed
}

// An optional vertex attribute of K components: absent or None gives empty.
template <class V>
std::vector<V> read_attribute(PyObject* dict, const char* key, const char* name, const char* shape_error) {
  constexpr int K = sizeof(V) / sizeof(float);
  PyObject* o = lookup(dict, key);
  if (!o || o == Py_None) return {};
  ArrayIn<float> a = read_array_nd<float>(o, 2);
  if (a.shape(1) != K) raise_value_error(shape_error);
  return read_rows<V>(a, {kMaxMeshVertices, name});
}

constexpr Limit kIndexLimit{kMaxMeshIndices, "indices array"};

std::vector<uint32_t> read_indices(PyObject* dict) {
  PyObject* o = lookup(dict, "indices");
  if (!o) raise_value_error("mesh dict missing 'indices'");
  if (is_array_of(o, NPY_UINT32) && PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) == 2) {
    ArrayIn<uint32_t> a(o);
    if (a.shape(1) != 3) raise_value_error("indices array must have shape (M, 3) when 2D");
    return a.to_vector(kIndexLimit);
  }
  ArrayIn<uint32_t> a = read_array_nd<uint32_t>(o, 1);
  if (!a.c_contiguous()) raise_type_error("The given array is not contiguous");
  if (a.shape(0) % 3 != 0) raise_value_error("indices length must be a multiple of 3");
  return a.to_vector(kIndexLimit);
}

}  // namespace

void check_dict_arg(PyObject* o, const char* name) {
  if (PyDict_Check(o)) return;
  try {
    raise_conversion(o, "PyDict");
  } catch (const PyErrorSet&) {
    wrap_argument_error(name);
    throw;
  }
}

MeshBuffers mesh_from_dict(PyObject* dict) {
  MeshBuffers m;
  PyObject* positions = lookup(dict, "positions");
  if (!positions) raise_value_error("mesh dict missing 'positions'");
  ArrayIn<float> p = read_array_nd<float>(positions, 2);
  if (p.shape(1) != 3) raise_value_error("positions array must have shape (N, 3)");
  m.positions = read_rows<Vec3f>(p, {kMaxMeshVertices, "positions array"});
  m.normals = read_attribute<Vec3f>(dict, "normals", "normals array", "normals array must have shape (N, 3)");
  m.uvs = read_attribute<Vec2f>(dict, "uvs", "uvs array", "uvs array must have shape (N, 2)");
  m.tangents = read_attribute<Vec4f>(dict, "tangents", "tangents array", "tangents array must have shape (N, 4)");
  m.indices = read_indices(dict);
  return m;
}

PyObject* mesh_to_dict(const MeshBuffers& m) {
  static const std::vector<Vec3f> no3;
  static const std::vector<Vec2f> no2;
  static const std::vector<Vec4f> no4;
  PyRef d = check(PyDict_New());
  auto put = [&](const char* key, PyObject* value) {
    PyRef v = check(value);
    if (PyDict_SetItemString(d.get(), key, v.get()) < 0) throw PyErrorSet{};
  };
  put("positions", rows_to_array(m.positions));
  put("normals", rows_to_array(m.has_normals() ? m.normals : no3));
  put("uvs", rows_to_array(m.has_uvs() ? m.uvs : no2));
  put("tangents", rows_to_array(m.has_tangents() ? m.tangents : no4));
  put("indices", make_array<uint32_t>({static_cast<npy_intp>(m.indices.size())}, m.indices.data()));
  put("vertex_count", PyLong_FromSize_t(m.vertex_count()));
  put("triangle_count", PyLong_FromSize_t(m.triangle_count()));
  return d.release();
}

void raise_geometry_error(const GeometryError& e) {
  switch (e.kind) {
    case GeometryError::Kind::IndexOutOfRange: raise_index_error(e.message);
    case GeometryError::Kind::InvalidArgument:
    case GeometryError::Kind::TooLarge: break;
  }
  raise_value_error(e.message);
}

}  // namespace mervane::py
