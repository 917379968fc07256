/*
 * Rebuilds per-vertex normals by summing face cross products into the three vertices of each
 * in-range triangle, then averaging and normalising each sum.
 */
#include "mesh/normals.hpp"

namespace mervane {

void recompute_vertex_normals(MeshBuffers& mesh) {
  const size_t n = mesh.positions.size();
  const auto& p = mesh.positions;
  std::vector<Vec3f> sums(n);
  std::vector<uint32_t> counts(n, 0);
  const size_t tris = mesh.triangle_count();
  for (size_t t = 0; t < tris; ++t) {
    const auto [a, b, c] = mesh.triangle(t);
    if (a >= n || b >= n || c >= n) continue;
    const Vec3f face = cross(p[b] - p[a], p[c] - p[a]);
    sums[a] += face, sums[b] += face, sums[c] += face;
    ++counts[a], ++counts[b], ++counts[c];
  }
  for (size_t i = 0; i < n; ++i) {
    // Averaging does not change the direction; an unused vertex divides its zero sum by 1 and
    // falls to (0, 0, 1).
    const float c = counts[i] ? static_cast<float>(counts[i]) : 1.0f;
    const Vec3f avg = sums[i] / c;
    const float len2 = length_squared(avg);
    sums[i] = len2 > 0.0f ? avg / std::sqrt(len2) : Vec3f{0, 0, 1};
  }
  mesh.normals = std::move(sums);
}

}  // namespace mervane
