// io_export_stl_py: binary STL with the optional closed-surface check.
#include "io/stl_write.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(io_export_stl_py, "(path, mesh, validate=None)", "") {
  static const Signature sig{"io_export_stl_py", {"path", "mesh", "validate"}, 2};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  const std::string path = arg<std::string>(a[0], "path");
  check_dict_arg(a[1], "mesh");
  const bool validate = arg_or<std::optional<bool>>(a[2], "validate", std::nullopt).value_or(false);
  const MeshBuffers mesh = mesh_from_dict(a[1]);
  return to_py(unwrap(io::write_stl(path, mesh, validate)));
}

}  // namespace mervane::py
