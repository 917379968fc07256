#pragma once
// The terrain grid: n x n vertices over the unit square, two triangles a cell.
#include <cstdint>
#include <vector>

namespace mervane::viewer::terrain_scene {

// Grid sides never exceed this, whatever the raster size.
inline constexpr uint32_t kMaxGridSide = 4096;

// Bytes of one grid vertex: pos (u, v) then uv (u, v), f32 each.
inline constexpr uint64_t kGridVertexBytes = 16;

uint64_t grid_vertex_bytes(uint32_t n);
uint64_t grid_index_bytes(uint32_t n);

// min(width, height, 4096), lowered until the vertex and index buffers each
// fit in `max_buffer_size` bytes.
uint32_t grid_side(uint32_t width, uint32_t height, uint64_t max_buffer_size);

struct TerrainGrid {
  std::vector<float> vertices;  // 4 floats a vertex, row i outer, column j inner
  std::vector<uint32_t> indices;
};

// Vertex i * n + j is (u, v, u, v) with u = j / (n - 1), v = i / (n - 1);
// each cell a = i * n + j gives a, a + n, a + 1, a + 1, a + n, a + n + 1.
TerrainGrid build_grid(uint32_t n);

}  // namespace mervane::viewer::terrain_scene
