// uv_planar_unwrap_py, uv_spherical_unwrap_py.
#include "mesh_edit/uv_unwrap.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(uv_planar_unwrap_py, "(mesh, axis=None)", "") {
  static const Signature sig{"uv_planar_unwrap_py", {"mesh", "axis"}, 1};
  PyObject* a[2];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  const auto axis = arg_or<std::optional<uint64_t>>(a[1], "axis", std::nullopt);
  MeshBuffers mesh = mesh_from_dict(a[0]);
  mesh_edit::planar_unwrap(mesh, axis);
  return mesh_to_dict(mesh);
}

MERVANE_FUNCTION(uv_spherical_unwrap_py, "(mesh)", "") {
  static const Signature sig{"uv_spherical_unwrap_py", {"mesh"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  check_dict_arg(a[0], "mesh");
  MeshBuffers mesh = mesh_from_dict(a[0]);
  mesh_edit::spherical_unwrap(mesh);
  return mesh_to_dict(mesh);
}

}  // namespace mervane::py
