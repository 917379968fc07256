#pragma once
// Loop subdivision with optional crease edges and sharp boundaries.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

using CreasePair = std::array<uint32_t, 2>;

// Applies `levels` uniform Loop levels to a copy of `mesh`: every triangle
// becomes four, new edge points and moved vertex points follow the Loop
// masks; crease edges (pairs of input vertex indices, either order) and, with
// preserve_boundary, boundary edges get midpoints, and vertices on two or
// more sharp edges follow the crease rule. Uvs take part when complete;
// normals are rebuilt; tangents are left as they were (stale). Zero levels
// return the copy unchanged. Fails on an index out of range and when the
// result would exceed the mesh size limits.
GeometryResult<MeshBuffers> subdivide_mesh(const MeshBuffers& mesh, uint32_t levels,
                                           std::span<const CreasePair> creases, bool preserve_boundary);

// Derives one level count from the mesh: ceil(log2(longest edge / limit))
// for the length limit and ceil(largest dihedral angle / threshold) - 1 for
// the curvature threshold (each only when given and above zero), takes the
// larger, caps it at max_levels and subdivides uniformly. Zero levels return
// an unchanged copy.
GeometryResult<MeshBuffers> subdivide_adaptive(const MeshBuffers& mesh, std::optional<float> edge_length_limit,
                                               std::optional<float> curvature_threshold, uint32_t max_levels,
                                               std::span<const CreasePair> creases, bool preserve_boundary);

}  // namespace mervane::geometry
