/*
 * Sizes and builds the flat terrain grid so that its vertex and index buffers each fit the
 * device's buffer limit.
 */
#include "viewer/terrain/dem/grid.hpp"

#include <algorithm>

namespace mervane::viewer::terrain_scene {

uint64_t grid_vertex_bytes(uint32_t n) { return uint64_t{n} * n * kGridVertexBytes; }

uint64_t grid_index_bytes(uint32_t n) {
  // n = 4096 gives 4095² cells × 24 = 402,456,600 bytes; a side of 0 or 1 gives no cells.
  const uint64_t cells = n > 1 ? uint64_t{n - 1} * (n - 1) : 0;
  return cells * 6 * 4;
}

uint32_t grid_side(uint32_t width, uint32_t height, uint64_t max_buffer_size) {
  uint32_t n = std::min({width, height, kMaxGridSide});
  while (n > 1 && (grid_vertex_bytes(n) > max_buffer_size || grid_index_bytes(n) > max_buffer_size)) --n;
  return n;
}

TerrainGrid build_grid(uint32_t n) {
  TerrainGrid g;
  const float step = 1.0f / static_cast<float>(n - 1);
  g.vertices.reserve(size_t{n} * n * 4);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      const float u = static_cast<float>(j) * step;
      const float v = static_cast<float>(i) * step;
      g.vertices.insert(g.vertices.end(), {u, v, u, v});
    }
  }
  // With fewer than two vertices a side there are no cells, so the index list stays empty.
  if (n < 2) return g;
  g.indices.reserve(grid_index_bytes(n) / 4);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = 0; j + 1 < n; ++j) {
      // For n = 3, cell (0, 0) gives a = 0, b = 3, c = 1, d = 4, so the triangles are (0, 3, 1)
      // and (1, 3, 4).
      const uint32_t a = i * n + j, b = a + n, c = a + 1, d = a + n + 1;
      g.indices.insert(g.indices.end(), {a, b, c, c, b, d});
    }
  }
  return g;
}

}  // namespace mervane::viewer::terrain_scene
