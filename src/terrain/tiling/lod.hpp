#pragma once
// Level-of-detail arithmetic over quadtree tiles.
#include <cstdint>
#include <span>

namespace mervane::terrain {

// Fraction (0..1) of triangles saved by drawing `lod_levels` (one level per
// tile, a tile of level l costing base >> 2l) instead of `full_res_count`
// level-0 tiles. Counts are 64-bit; shifts of 32 bits or more give 0.
float triangle_reduction(uint64_t full_res_count, std::span<const uint32_t> lod_levels,
                         uint32_t base_triangles_per_tile);

}  // namespace mervane::terrain
