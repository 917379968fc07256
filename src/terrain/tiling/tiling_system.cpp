/*
 * Checks a requested maximum level of detail against kMaxTileLod and fills the tile cache with
 * generated height tiles. load_synthetic_tile returns at once for an id already cached. Otherwise
 * it samples the id's world rectangle on a 64 x 64 grid and returns the result of the cache's
 * insert.
 */
#include "terrain/tiling/tiling_system.hpp"

#include <cmath>

namespace mervane::terrain {

Result<void, std::string> check_max_lod(uint32_t max_lod) {
  if (max_lod > kMaxTileLod)
    return "max_lod must be at most " + std::to_string(kMaxTileLod) + ", got " + std::to_string(max_lod);
  return {};
}

Result<void, std::string> load_synthetic_tile(TilingSystem& tiling, const TileId& id) {
  if (tiling.cache.contains(id)) return {};
  const TileBox box = tile_box(tiling.geometry, id);
  const float mx = box.min_x, my = box.min_y;
  const float tw = (mx + box.size_x) - mx, th = (my + box.size_y) - my;
  constexpr uint32_t n = kSyntheticTileSide;
  // The last value given is n * n * sizeof(float), widened to 64 bits first: 16384 with 4-byte
  // floats.
  TileData tile{id, n, n, {}, uint64_t(n) * n * sizeof(float)};
  tile.samples.reserve(size_t(n) * n);
  for (uint32_t j = 0; j < n; ++j) {
    // Dividing by n - 1 puts row 0 on min_y and row 63 on min_y + th, so both edges are sampled;
    // row 32 sits 32/63 of the way across.
    const float wy = (static_cast<float>(j) / float(n - 1)) * th + my;
    const float c = 10.0f * std::cos(0.1f * wy);
    for (uint32_t k = 0; k < n; ++k) {
      const float wx = (static_cast<float>(k) / float(n - 1)) * tw + mx;
      tile.samples.push_back(10.0f * std::sin(0.1f * wx) + c);
    }
  }
  return tiling.cache.insert(std::move(tile));
}

}  // namespace mervane::terrain
