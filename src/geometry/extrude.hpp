#pragma once
// A closed prism mesh from one 2-D polygon ring.
#include <span>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

// The prism of `ring` (x, y) -> (x, Y, y) from Y = 0 to Y = height, as a
// MeshBuffers with flat normals, uvs scaled by cap_uv_scale and no tangents.
// A negative height extrudes downwards and keeps the mesh facing outward
// (cap normals and windings turned). Fails with a message for fewer than
// three points, a height that is not finite or not above 1.1920929e-7 in
// magnitude, and a ring that cannot be triangulated.
GeometryResult<MeshBuffers> extrude_polygon(std::span<const Vec2f> ring, float height, float cap_uv_scale);

}  // namespace mervane::geometry
