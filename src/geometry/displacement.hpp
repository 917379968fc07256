#pragma once
// Moving vertices along their normals, then rebuilding the normals.
#include <cstddef>
#include <vector>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

// Row-major heights: element (row y, column x) is values[y * width + x].
struct HeightMap {
  size_t width = 0, height = 0;
  std::vector<float> values;
};

// Each vertex moves along its normal (rebuilt first when the mesh has no
// full normal set) by the bilinear, edge-clamped sample of the map times
// `scale`. The sample point is the vertex uv when uv_space is set and the
// mesh has a full uv set, else the planar mapping of x and y over the mesh's
// bounding box; v = 0 is the first row. Normals are rebuilt afterwards.
// Fails on an index out of range, and on an empty map when there are
// vertices to move.
GeometryResult<MeshBuffers> displace_heightmap(MeshBuffers mesh, const HeightMap& map, float scale, bool uv_space);

// Each vertex moves along its normal by cos(frequency y) sin(frequency x)
// amplitude; normals are rebuilt afterwards. Fails on an index out of range.
GeometryResult<MeshBuffers> displace_procedural(MeshBuffers mesh, float amplitude, float frequency);

}  // namespace mervane::geometry
