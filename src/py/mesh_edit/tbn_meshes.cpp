// mesh_generate_cube_tbn, mesh_generate_plane_tbn.
#include "mesh/tbn.hpp"
#include "mesh_edit/tbn_meshes.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/mesh/tbn_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// generate_tbn derives the frames from the vertices and indices. The three parts are then packed
// into the Python dict by tbn_mesh_to_dict.
PyObject* tbn_dict(const mesh_edit::TbnMesh& m) {
  const std::vector<tbn::TbnData> frames = tbn::generate_tbn(m.vertices, m.indices);
  return tbn_mesh_to_dict(m.vertices, m.indices, frames);
}

}  // namespace

MERVANE_FUNCTION_NOARGS(mesh_generate_cube_tbn,
                        "Generate TBN data for a unit cube (24 vertices, 36 indices, 24 TBN entries).") {
  // tbn_cube returns its mesh directly, so no unwrap is needed, unlike tbn_plane below.
  return tbn_dict(mesh_edit::tbn_cube());
}

MERVANE_FUNCTION(mesh_generate_plane_tbn, "(width, height)",
                 "Generate TBN data for a planar grid of `width` x `height` vertices.") {
  const uint32_t width = arg<uint32_t>(a[0]);
  const uint32_t height = arg<uint32_t>(a[1]);
  // tbn_plane can fail for the given width and height; unwrap raises that failure as the matching
  // Python error before any dict is built.
  return tbn_dict(unwrap(mesh_edit::tbn_plane(width, height)));
}

}  // namespace mervane::py
