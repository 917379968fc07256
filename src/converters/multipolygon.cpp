/*
 * Builds one indexed mesh in three passes: a counting pass sizes the buffers, a fill pass appends
 * each polygon's points and fan triangles, and a last pass averages unit face normals into vertex
 * normals.
 */
#include "converters/multipolygon.hpp"

namespace mervane::converters {

MeshBuffers multipolygonz_to_mesh(const std::vector<std::vector<Vec3f>>& polygons) {
  size_t vertices = 0, indices = 0;
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    vertices += poly.size();
    indices += 3 * (poly.size() - 2);
  }
  MeshBuffers m = MeshBuffers::with_capacity(vertices, indices);
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    // b is the polygon's first vertex index; a pentagon starting at b = 10 gives triangles (10,
    // 11, 12), (10, 12, 13) and (10, 13, 14).
    const uint32_t b = static_cast<uint32_t>(m.positions.size());
    m.positions.insert(m.positions.end(), poly.begin(), poly.end());
    for (uint32_t j = 1; j + 1 < poly.size(); ++j) m.add_triangle(b, b + j, b + j + 1);
  }

  const auto& P = m.positions;
  std::vector<Vec3f> sums(P.size());
  std::vector<uint32_t> counts(P.size(), 0);
  for (size_t t = 0; t < m.triangle_count(); ++t) {
    const auto [a, b, c] = m.triangle(t);
    const Vec3f cr = cross(P[b] - P[a], P[c] - P[a]);
    const float len2 = length_squared(cr);
    // A degenerate triangle, such as one with collinear points, adds a zero vector but still
    // raises the counts of its three vertices.
    const Vec3f face = len2 > 0.0f ? cr / std::sqrt(len2) : Vec3f{};
    sums[a] += face, sums[b] += face, sums[c] += face;
    ++counts[a], ++counts[b], ++counts[c];
  }
  for (size_t i = 0; i < sums.size(); ++i) {
    const Vec3f avg = sums[i] / (counts[i] ? static_cast<float>(counts[i]) : 1.0f);
    const float len2 = length_squared(avg);
    sums[i] = len2 > 0.0f ? avg / std::sqrt(len2) : Vec3f{0, 0, 1};
  }
  m.normals = std::move(sums);
  return m;
}

}  // namespace mervane::converters
