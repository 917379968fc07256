// io_import_gltf_py: one triangle mesh out of a glTF file.
#include "io/gltf_read.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(io_import_gltf_py, "(path)", "") {
  const std::string path = arg<std::string>(a[0]);
  return mesh_to_dict(unwrap(io::import_gltf_mesh(path)));
}

}  // namespace mervane::py
