#pragma once
// Texture coordinates computed from positions alone. Both replace the uvs
// with exactly one pair per position and leave everything else untouched; no
// vertex is split along a seam.
#include <cstdint>
#include <optional>

#include "mesh/mesh_buffers.hpp"

namespace mervane::mesh_edit {

// Projects along `axis` (0 onto (y, z), 1 onto (x, z), anything else or none
// onto (x, y)) and fits the projection into the unit square per direction.
void planar_unwrap(MeshBuffers& mesh, std::optional<uint64_t> axis);

// Longitude and latitude around the Y axis, seen from the bounding-box centre
// and scaled by the largest half extent.
void spherical_unwrap(MeshBuffers& mesh);

}  // namespace mervane::mesh_edit
