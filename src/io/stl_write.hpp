#pragma once
// Binary STL: an 80-byte header beginning "mervane stl export", the triangle
// count and one 50-byte facet per triangle with a normal computed from its
// corners. Indices are checked before the file is touched; the file is
// written to a temporary file and renamed over the target when complete.
#include <string>

#include "mesh/mesh_buffers.hpp"
#include "util/error.hpp"

namespace mervane::io {

// With `validate`, whether every edge is shared by exactly two triangles
// (false without it). Render error "STL export: index 7 out of range (3
// positions)"; Io errors for the file.
Result<bool> write_stl(const std::string& path, const MeshBuffers& mesh, bool validate);

// Every undirected edge of the complete triangles is used exactly twice
// (false when the index count is not a multiple of 3). Indices must be
// below the vertex count.
bool is_closed_surface(const MeshBuffers& mesh);

}  // namespace mervane::io
