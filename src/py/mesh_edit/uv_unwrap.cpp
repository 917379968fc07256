// uv_planar_unwrap_py, uv_spherical_unwrap_py.
#include "mesh_edit/uv_unwrap.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

// The mesh dict is checked, decoded into buffers, unwrapped in place and encoded into a new dict.
// An omitted axis is passed on as nullopt.
MERVANE_FUNCTION(uv_planar_unwrap_py, "(mesh, axis=None)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const auto axis = arg_or<std::optional<uint64_t>>(a[1], std::nullopt);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  mesh_edit::planar_unwrap(mesh, axis);
  return mesh_to_dict(mesh);
}

// Follows the same decode, edit and encode path as the planar unwrap, with no options.
MERVANE_FUNCTION(uv_spherical_unwrap_py, "(mesh)", "") {
  check_dict_arg(a[0].object, a[0].name);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  mesh_edit::spherical_unwrap(mesh);
  return mesh_to_dict(mesh);
}

}  // namespace mervane::py
