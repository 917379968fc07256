#pragma once
// Per-vertex tangents for normal mapping.
#include <vector>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

// One tangent per vertex: the uv-derived tangent directions of the triangles
// that use the vertex, summed, made orthogonal to its normal (Gram-Schmidt)
// and normalised, with handedness w = -1 when (n x T) . bitangent < 0, else
// +1. Without a full uv set or normal set, or with an index count that is not
// a multiple of 3, every tangent is (1, 0, 0, 1). Fails on an index out of
// range.
GeometryResult<std::vector<Vec4f>> generate_tangents(const MeshBuffers& mesh);

}  // namespace mervane::geometry
