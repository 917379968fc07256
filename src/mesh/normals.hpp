#pragma once
// Smooth vertex normals rebuilt from the triangles.
#include "mesh/mesh_buffers.hpp"

namespace mervane {

// Replaces the normals with one per vertex: the sum of the unnormalised face
// normals (p1 - p0) x (p2 - p0) of the complete triangles that use the vertex
// (area-weighted), divided by their count and normalised; a vertex with no
// triangle, or whose faces cancel or have no area, gets (0, 0, 1). Triangles
// with an index out of range are skipped (callers check indices first).
void recompute_vertex_normals(MeshBuffers& mesh);

}  // namespace mervane
