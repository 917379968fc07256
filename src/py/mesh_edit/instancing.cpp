// geometry_instance_mesh_py, geometry_instance_mesh_gpu_stub_py.
#include "mesh/instancing/instance_mesh.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

// The mesh's type is checked first, then the transforms' shape, then the mesh dict's contents,
// then the transform row count. The mesh is copied only after all of these pass. With transforms
// of shape (4, 16), instance_mesh is given four row-major 4x4 matrices.
MERVANE_FUNCTION(geometry_instance_mesh_py, "(mesh, transforms)",
                 "Instance a base mesh by a list of 4x4 row-major transforms.") {
  check_dict_arg(a[0].object, a[0].name);
  ArrayIn<float> transforms = read_array_nd<float>(a[1].object, 2, a[1].name);
  if (transforms.shape(1) != 16) raise_value_error("transforms must have shape (N,16) row-major 4x4");
  const CheckedMeshDict checked = check_mesh_dict(a[0].object);
  // The transform count is capped by kMaxMeshIndices under the name "transforms".
  const size_t count = transforms.rows({kMaxMeshIndices, "transforms"});
  const MeshBuffers base = checked.read();
  PyArrayObject* array = transforms.array();
  // The transforms are not copied: instance_mesh reads them straight from the array's memory using
  // its row and element strides, so a sliced or strided float array is walked in place.
  const instancing::TransformRows rows{static_cast<const char*>(PyArray_DATA(array)), PyArray_STRIDE(array, 0),
                                       PyArray_STRIDE(array, 1), count};
  // A GeometryError from instance_mesh reaches Python through unwrap; on success the new mesh is
  // returned as a fresh dict.
  return mesh_to_dict(unwrap(instancing::instance_mesh(base, rows)));
}

MERVANE_FUNCTION(geometry_instance_mesh_gpu_stub_py, "(_mesh, _transforms)",
                 "Stub for GPU instancing (draw indirect) path.\nReturns False to indicate CPU fallback should be used.") {
  // The stub checks its arguments the same way the CPU path does, so bad input raises here too. It
  // then returns False without touching the mesh.
  check_dict_arg(a[0].object, a[0].name);
  read_array_nd<float>(a[1].object, 2, a[1].name);
  Py_RETURN_FALSE;
}

}  // namespace mervane::py
