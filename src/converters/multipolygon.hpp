#pragma once
// 3-D polygons (the rings of a multipolygon with Z) to one indexed mesh.
#include <vector>

#include "mesh/mesh_buffers.hpp"

namespace mervane::converters {

// Fan-triangulates every polygon of at least three points from its first
// point, in order, and gives every vertex the normalised mean of the unit
// face normals of its triangles ((0, 0, 1) when that is zero). Polygons of
// fewer than three points are dropped. No uvs or tangents.
MeshBuffers multipolygonz_to_mesh(const std::vector<std::vector<Vec3f>>& polygons);

}  // namespace mervane::converters
