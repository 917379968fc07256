#pragma once
// Fixed test meshes for tangent-space shading: a cube with four vertices per
// face and a flat grid, both with uvs laid out for tangent frames.
#include <cstdint>
#include <vector>

#include "mesh/mesh_buffers.hpp"
#include "mesh/tbn.hpp"

namespace mervane::mesh_edit {

struct TbnMesh {
  std::vector<tbn::TbnVertex> vertices;
  std::vector<uint32_t> indices;
};

// Corners at ±1: 24 vertices (faces +Z, -Z, -X, +X, -Y, +Y), 36 indices,
// counter-clockwise seen from outside.
TbnMesh tbn_cube();

// width x height vertices spanning -1 … 1 in x and z at y = 0, normal +Y,
// row by row (z outer, x inner); uv (k / (width - 1), j / (height - 1)).
// Fails for a side below 2 or a grid beyond the mesh size limits.
GeometryResult<TbnMesh> tbn_plane(uint32_t width, uint32_t height);

}  // namespace mervane::mesh_edit
