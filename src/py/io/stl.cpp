// io_export_stl_py: binary STL with the optional closed-surface check.
#include "io/stl_write.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(io_export_stl_py, "(path, mesh, validate=None)", "") {
  const std::string path = arg<std::string>(a[0]);
  check_dict_arg(a[1].object, a[1].name);
  // A missing or None validate skips the closed-surface check.
  const bool validate = arg_or<std::optional<bool>>(a[2], std::nullopt).value_or(false);
  const MeshBuffers mesh = mesh_from_dict(a[1].object);
  // Whatever write_stl returns on success is converted to a Python value.
  return to_py(unwrap(io::write_stl(path, mesh, validate)));
}

}  // namespace mervane::py
