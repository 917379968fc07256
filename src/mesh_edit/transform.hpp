#pragma once
// Whole-mesh transforms: centring, axis flips and swaps, and the bounding
// box. Scaling itself is scale_mesh (mesh/scale.hpp). Uvs and tangents are
// never changed.
#include <cstdint>
#include <optional>

#include "mesh/mesh_buffers.hpp"

namespace mervane::mesh_edit {

struct Bounds {
  Vec3f min;
  Vec3f max;
};

// Per component over all positions, from the first one on; a NaN never
// replaces a number and a number replaces a NaN, so a component is NaN only
// when it is NaN in every position. nullopt without positions.
std::optional<Bounds> mesh_bounds(const MeshBuffers& mesh);

// Moves the mesh so its box centre lands on `target`; returns the centre
// before the move. Fails for a mesh without positions.
GeometryResult<Vec3f> center_mesh(MeshBuffers& mesh, Vec3f target);

// Mirrors the mesh along one axis (0 x, 1 y, 2 z) through the origin: scale
// -1 on that axis, normals carried along, winding reversed.
GeometryResult<bool> flip_axis(MeshBuffers& mesh, uint64_t axis);

// Exchanges two coordinate axes in positions and normals and reverses the
// winding; returns whether the axes differed (equal axes change nothing).
GeometryResult<bool> swap_axes(MeshBuffers& mesh, uint64_t axis_a, uint64_t axis_b);

}  // namespace mervane::mesh_edit
