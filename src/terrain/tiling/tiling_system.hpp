#pragma once
// The quadtree tiling state of a TerrainSpike: geometry, bounds as given and
// the tile cache.
//
//   if (auto ok = check_max_lod(max_lod); !ok) ... "max_lod must be at most 30, got <n>"
//   TilingSystem t({min_x, min_y, max_x, max_y}, capacity, max_lod);
//   if (auto ok = load_synthetic_tile(t, {2, 1, 3}); !ok) ... the budget message
#include <array>
#include <cstdint>
#include <string>

#include "terrain/tiling/quadtree.hpp"
#include "terrain/tiling/tile_cache.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

inline constexpr uint32_t kSyntheticTileSide = 64;

Result<void, std::string> check_max_lod(uint32_t max_lod);

struct TilingSystem {
  // The root spans 1000 x 1000 from the minimum corner; the maximum corner is
  // kept as given and takes no part in tile geometry.
  TilingSystem(std::array<float, 4> bounds, uint64_t capacity, uint32_t max_lod)
      : cache(capacity), bounds(bounds), geometry{bounds[0], bounds[1], 1000.0f, 1000.0f, max_lod} {}

  TileCache cache;
  std::array<float, 4> bounds;  // min_x, min_y, max_x, max_y
  TilingGeometry geometry;
};

// A 64 x 64 tile of 10 sin(0.1 x) + 10 cos(0.1 z) over the tile's rectangle,
// edges included. A cached id succeeds at once without touching recency.
Result<void, std::string> load_synthetic_tile(TilingSystem& tiling, const TileId& id);

}  // namespace mervane::terrain
