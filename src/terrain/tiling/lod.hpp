#pragma once
// Level-of-detail arithmetic over quadtree tiles.
#include <array>
#include <cstdint>
#include <span>

#include "terrain/tiling/quadtree.hpp"

namespace mervane::terrain {

// Fraction (0..1) of triangles saved by drawing `lod_levels` (one level per
// tile, a tile of level l costing base >> 2l) instead of `full_res_count`
// level-0 tiles. Counts are 64-bit; shifts of 32 bits or more give 0.
float triangle_reduction(uint64_t full_res_count, std::span<const uint32_t> lod_levels,
                         uint32_t base_triangles_per_tile);

struct LodCamera {
  std::array<float, 3> position{};
  std::array<float, 3> target{};
  std::array<float, 3> up{};
};

struct ScreenSpaceError {
  float projected_pixels = 0.0f;
  float level_error = 0.0f;  // 2^lod, inf beyond the float range
  bool within_budget = false;
};

// A tile centre at depth <= 0.001 along the view direction gives
// (0, inf, false); one closer than 0.1 on the ground (inf, 0, true); else the
// diagonal projected at the ground distance. A degenerate camera (up along
// the view, target at the eye) has a NaN depth, which never counts as behind.
ScreenSpaceError screen_space_error(const TilingGeometry& g, const TileId& tile, const LodCamera& camera,
                                    float fov_deg, uint32_t viewport_height, float pixel_error_budget);

// Levels of coarsening J for a base tile: max_lod when its centre is behind
// the camera, 0 when the camera is over it, else the first J in 0..max_lod
// with 2^J <= budget (max_lod when none). Returns (J, x >> J, y >> J), a
// shift of 32 or more giving 0.
std::array<uint32_t, 3> select_lod_for_tile(const TilingGeometry& g, const TileId& base, const LodCamera& camera,
                                            float pixel_error_budget, uint32_t max_lod);

}  // namespace mervane::terrain
