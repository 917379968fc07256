#include "terrain/tiling/lod.hpp"

namespace mervane::terrain {

float triangle_reduction(uint64_t full_res_count, std::span<const uint32_t> lod_levels,
                         uint32_t base_triangles_per_tile) {
  const uint64_t full = full_res_count * base_triangles_per_tile;
  if (full == 0) return 0.0f;
  uint64_t reduced = 0;
  for (const uint32_t lod : lod_levels)
    if (lod < 16) reduced += base_triangles_per_tile >> (2 * lod);  // deeper levels hold under one triangle
  const float fraction = (static_cast<float>(full) - static_cast<float>(reduced)) / static_cast<float>(full);
  return fraction < 0.0f ? 0.0f : fraction;
}

}  // namespace mervane::terrain
