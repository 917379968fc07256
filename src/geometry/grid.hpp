#pragma once
// A flat regular grid of nx by nz vertices in the XZ plane, facing +Y.
#include <cstdint>
#include <vector>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

enum class GridOrigin { Center, MinCorner };

struct Grid {
  std::vector<Vec3f> positions;  // vertex (k, j) at index j * nx + k
  std::vector<Vec2f> uvs;        // (k / (nx - 1), j / (nz - 1))
  std::vector<uint32_t> indices; // per cell: (a, b+1, a+1), (a, b, b+1), b = a + nx
};

// Fails (InvalidArgument) when nx or nz is below 2 or a spacing component is
// not above zero, and (TooLarge) beyond the mesh size limits.
GeometryResult<Grid> generate_grid(uint32_t nx, uint32_t nz, Vec2f spacing, GridOrigin origin);

}  // namespace mervane::geometry
