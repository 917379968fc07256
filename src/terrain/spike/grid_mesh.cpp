/*
 * Builds the patch's vertices row by row, each carrying its plane position and its uv, then splits
 * every cell between neighbouring lattice vertices, skirt cells included, into two triangles.
 */
#include "terrain/spike/grid_mesh.hpp"

namespace mervane::terrain {
namespace {

// Position and uv of lattice column (or row) i; 0 and g + 1 are the skirt ring.
float lattice_uv(uint32_t i, uint32_t g) {
  // With g = 3 the step is 0.5, so columns 0 to 4 get uv -0.5, 0, 0.5, 1, 1.5 and positions -3,
  // -1.5, 0, 1.5, 3.
  const float step = 1.0f / float(g - 1);
  if (i == 0) return -step;
  if (i == g + 1) return step + 1.0f;
  return float(i - 1) / float(g - 1);
}

float lattice_pos(uint32_t i, uint32_t g) { return -1.5f + 3.0f * (float(i) - 1.0f) / float(g - 1); }

}  // namespace

GridMesh generate_grid_mesh(uint32_t g) {
  const uint32_t n = g + 2;
  GridMesh mesh;
  mesh.vertices.reserve(size_t(n) * n);
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t i = 0; i < n; ++i)
      mesh.vertices.push_back({{lattice_pos(i, g), lattice_pos(j, g)}, {lattice_uv(i, g), lattice_uv(j, g)}});
  mesh.indices.reserve(size_t(6) * (g + 1) * (g + 1));
  for (uint32_t j = 0; j <= g; ++j)
    for (uint32_t i = 0; i <= g; ++i) {
      const uint32_t a = j * n + i, b = a + n;
      mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  return mesh;
}

}  // namespace mervane::terrain
