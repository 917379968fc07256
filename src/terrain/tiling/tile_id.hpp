#pragma once
// The quadtree tile key (lod, x, y). Level lod has 2^lod x 2^lod tiles; x runs
// along world x, y along world z.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace mervane::terrain {

struct TileId {
  uint32_t lod = 0;
  uint32_t x = 0;
  uint32_t y = 0;

  friend bool operator==(const TileId&, const TileId&) = default;

  // (lod+1, 2x, 2y), (lod+1, 2x+1, 2y), (lod+1, 2x, 2y+1), (lod+1, 2x+1, 2y+1).
  std::array<TileId, 4> children() const {
    return {{{lod + 1, 2 * x, 2 * y}, {lod + 1, 2 * x + 1, 2 * y}, {lod + 1, 2 * x, 2 * y + 1},
             {lod + 1, 2 * x + 1, 2 * y + 1}}};
  }
};

struct TileIdHash {
  size_t operator()(const TileId& t) const {
    const uint64_t packed = (uint64_t(t.x) << 32 | t.y) ^ (uint64_t(t.lod) * 0x9E3779B97F4A7C15ull);
    return std::hash<uint64_t>{}(packed);
  }
};

}  // namespace mervane::terrain
