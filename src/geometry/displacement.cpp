/*
 * Displaces mesh vertices along their normals, either by a height map sampled bilinearly or by a
 * fixed cos-sin pattern of x and y. Both entry points check indices and build normals when the
 * mesh has none. They then move the positions of the by-value mesh in place and rebuild the
 * normals at the end, so shading follows the new surface.
 */
#include "geometry/displacement.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/normals.hpp"

namespace mervane::geometry {
namespace {

// floor(f) as an index; negative and NaN give 0.
size_t floor_index(float f) { return f >= 0.0f ? static_cast<size_t>(std::floor(f)) : 0; }

// Maps u and v in [0, 1] onto columns and rows and blends the four surrounding heights, with the
// far neighbours clamped to the last column and row. With width 3, u = 0.75 gives fx = 1.5,
// columns 1 and 2 and tx = 0.5. u = 1 gives column 2 twice and tx = 0.
float sample_bilinear(const HeightMap& map, float u, float v) {
  const size_t W = map.width, H = map.height;
  const float fx = u * static_cast<float>(W - 1), fy = v * static_cast<float>(H - 1);
  const size_t x0 = std::min(floor_index(fx), W - 1), y0 = std::min(floor_index(fy), H - 1);
  const size_t x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
  const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  const float* h = map.values.data();
  const float row0 = (1.0f - tx) * h[y0 * W + x0] + tx * h[y0 * W + x1];
  const float row1 = (1.0f - tx) * h[y1 * W + x0] + tx * h[y1 * W + x1];
  return (1.0f - ty) * row0 + ty * row1;
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

}  // namespace

GeometryResult<MeshBuffers> displace_heightmap(MeshBuffers mesh, const HeightMap& map, float scale, bool uv_space) {
  if (auto e = mesh.check_indices()) return *e;
  if (!mesh.has_normals()) recompute_vertex_normals(mesh);
  const size_t n = mesh.vertex_count();
  if (n == 0) return mesh;
  if (map.width == 0 || map.height == 0)
    return GeometryError::invalid("heightmap must have at least one row and one column");

  // The bounding box of x and y drives the planar mapping. It is seeded from the first vertex,
  // which is why the empty mesh returned above.
  float min_x = mesh.positions[0].x, max_x = min_x, min_y = mesh.positions[0].y, max_y = min_y;
  for (const Vec3f& p : mesh.positions) {
    min_x = min_ignore_nan(min_x, p.x), max_x = max_ignore_nan(max_x, p.x);
    min_y = min_ignore_nan(min_y, p.y), max_y = max_ignore_nan(max_y, p.y);
  }
  float ext_x = std::fabs(max_x - min_x), ext_y = std::fabs(max_y - min_y);
  // The negated test also sends a NaN extent to the 1e-8 floor, so a mesh flat in x or y never
  // divides by zero.
  if (!(ext_x >= 1e-8f)) ext_x = 1e-8f;
  if (!(ext_y >= 1e-8f)) ext_y = 1e-8f;

  const bool own_uvs = uv_space && mesh.has_uvs();
  for (size_t i = 0; i < n; ++i) {
    Vec3f& p = mesh.positions[i];
    float u, v;
    if (own_uvs) {
      u = mesh.uvs[i].x, v = mesh.uvs[i].y;
    } else {
      u = (p.x - min_x) / ext_x, v = (p.y - min_y) / ext_y;
    }
    const float h = sample_bilinear(map, clamp01(u), clamp01(v));
    p += mesh.normals[i] * h * scale;
  }
  recompute_vertex_normals(mesh);
  return mesh;
}

GeometryResult<MeshBuffers> displace_procedural(MeshBuffers mesh, float amplitude, float frequency) {
  if (auto e = mesh.check_indices()) return *e;
  if (!mesh.has_normals()) recompute_vertex_normals(mesh);
  for (size_t i = 0; i < mesh.vertex_count(); ++i) {
    Vec3f& p = mesh.positions[i];
    const float d = std::cos(frequency * p.y) * std::sin(frequency * p.x) * amplitude;
    p += mesh.normals[i] * d;
  }
  recompute_vertex_normals(mesh);
  return mesh;
}

}  // namespace mervane::geometry
