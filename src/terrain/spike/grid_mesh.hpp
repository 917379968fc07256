#pragma once
// The tiled terrain renderer's grid patch: a g x g lattice over [-1.5, 1.5]^2
// with uv in [0, 1], ringed by one row of skirt vertices one cell further
// out whose uv lies outside [0, 1].
#include <cstdint>
#include <vector>

#include "terrain/raster_pipeline.hpp"

namespace mervane::terrain {

struct GridMesh {
  std::vector<TerrainVertex> vertices;  // (g + 2)^2, row j at j (g + 2)
  std::vector<uint32_t> indices;        // 6 (g + 1)^2, triangle list facing +Y
};

// `g` is at least 2.
GridMesh generate_grid_mesh(uint32_t g);

}  // namespace mervane::terrain
