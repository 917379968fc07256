/*
 * Generates the positions, uvs and two triangles per cell of a regular grid. The size is checked
 * against the mesh limits first, so memory is taken only for sizes that pass.
 */
#include "geometry/grid.hpp"

namespace mervane::geometry {

GeometryResult<Grid> generate_grid(uint32_t nx, uint32_t nz, Vec2f spacing, GridOrigin origin) {
  if (nx < 2 || nz < 2) return GeometryError::invalid("nx and nz must be >= 2");
  if (!(spacing.x > 0.0f) || !(spacing.y > 0.0f)) return GeometryError::invalid("spacing must be > 0");
  // Counts are taken in 64 bits so a large nx times nz cannot wrap before the limit check.
  const uint64_t vertices = uint64_t{nx} * nz, indices = uint64_t{6} * (nx - 1) * (nz - 1);
  if (auto e = check_mesh_size(vertices, indices, "a grid of " + std::to_string(nx) + " x " + std::to_string(nz)))
    return *e;

  const float sx = spacing.x, sz = spacing.y;
  // Center shifts the grid back by half its span: nx = 3 with spacing 1 gives x values of -1, 0
  // and 1.
  const float ox = origin == GridOrigin::Center ? (sx * static_cast<float>(nx - 1)) * -0.5f : 0.0f;
  const float oz = origin == GridOrigin::Center ? (sz * static_cast<float>(nz - 1)) * -0.5f : 0.0f;
  Grid g;
  g.positions.resize(vertices);
  g.uvs.resize(vertices);
  g.indices.resize(indices);
  // One row of x and u values, reused by every row.
  std::vector<float> xs(nx), us(nx);
  for (uint32_t k = 0; k < nx; ++k) {
    xs[k] = sx * static_cast<float>(k) + ox;
    us[k] = static_cast<float>(k) / static_cast<float>(nx - 1);
  }
  for (uint32_t j = 0; j < nz; ++j) {
    const float z = sz * static_cast<float>(j) + oz;
    const float v = static_cast<float>(j) / static_cast<float>(nz - 1);
    Vec3f* p = &g.positions[size_t{j} * nx];
    Vec2f* t = &g.uvs[size_t{j} * nx];
    for (uint32_t k = 0; k < nx; ++k) {
      p[k] = {xs[k], 0.0f, z};
      t[k] = {us[k], v};
    }
  }
  uint32_t* out = g.indices.data();
  for (uint32_t j = 0; j + 1 < nz; ++j) {
    for (uint32_t k = 0; k + 1 < nx; ++k) {
      const uint32_t a = j * nx + k, b = a + nx;
      // Both triangles wind counter-clockwise seen from +Y. From a, the edges to b + 1 and a + 1
      // cross to +Y.
      out[0] = a, out[1] = b + 1, out[2] = a + 1;
      out[3] = a, out[4] = b, out[5] = b + 1;
      out += 6;
    }
  }
  return g;
}

}  // namespace mervane::geometry
