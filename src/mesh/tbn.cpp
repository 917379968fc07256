/*
 * Computes tangent frames for indexed TbnVertex data in two passes. First, each triangle adds its
 * uv-derived tangent, scaled by its area, to its three vertices. Then each vertex orthogonalises
 * the summed tangent against its unit normal and builds the bitangent from the pair. Malformed
 * index data throws during the first pass, before any frame is built.
 */
#include "mesh/tbn.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace mervane::tbn {

std::vector<TbnData> generate_tbn(std::span<const TbnVertex> vertices, std::span<const uint32_t> indices) {
  if (indices.size() % 3 != 0) throw std::logic_error("Indices must form triangles");
  const size_t n = vertices.size();
  std::vector<Vec3f> sums(n);
  std::vector<uint32_t> uses(n, 0);
  for (size_t i = 0; i < indices.size(); i += 3) {
    const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
    if (i0 >= n || i1 >= n || i2 >= n)
      throw std::logic_error("TBN index out of range: triangle " + std::to_string(i / 3) + " of a mesh with " +
                             std::to_string(n) + " vertices");
    const TbnVertex &v0 = vertices[i0], &v1 = vertices[i1], &v2 = vertices[i2];
    const Vec3f e1 = v1.position - v0.position, e2 = v2.position - v0.position;
    const float du1 = v1.uv.x - v0.uv.x, dv1 = v1.uv.y - v0.uv.y;
    const float du2 = v2.uv.x - v0.uv.x, dv2 = v2.uv.y - v0.uv.y;
    // Solves e1 = du1*T + dv1*B and e2 = du2*T + dv2*B for T; with e1 = (1,0,0), e2 = (0,1,0) and
    // uv deltas (1,0) and (0,1), det is 1 and T is (1,0,0).
    const float det = du1 * dv2 - du2 * dv1;
    const float area = 0.5f * length(cross(e1, e2));
    Vec3f t{1, 0, 0};
    // A triangle with degenerate uvs keeps the default x-axis tangent and still contributes it,
    // weighted by area.
    if (std::fabs(det) >= 1e-6f) t = (e1 * dv2 - e2 * dv1) * (1.0f / det);
    const Vec3f weighted = t * area;
    sums[i0] += weighted, sums[i1] += weighted, sums[i2] += weighted;
    ++uses[i0], ++uses[i1], ++uses[i2];
  }

  std::vector<TbnData> out(n);
  for (size_t v = 0; v < n; ++v) {
    const Vec3f nrm = normalize(vertices[v].normal);
    Vec3f tangent, bitangent;
    if (uses[v] == 0) {
      bitangent = normalize(cross(nrm, Vec3f{1, 0, 0}));
      tangent = normalize(cross(bitangent, nrm));
    } else {
      // The projected tangent is made unit length first: only a zero sum or
      // a tangent exactly along the normal (no direction left) falls back to
      // an axis that is not parallel to the normal.
      const Vec3f t = safe_normalize(sums[v]);
      tangent = safe_normalize(t - nrm * dot(nrm, t));
      if (length_squared(tangent) < 1e-6f) {
        // Picks x when the normal is close to y, so the cross product keeps a usable length.
        const Vec3f axis = std::fabs(nrm.y) > 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
        tangent = normalize(cross(axis, nrm));
      }
      bitangent = cross(nrm, tangent);
    }
    const float handedness = dot(cross(tangent, bitangent), nrm) < 0.0f ? -1.0f : 1.0f;
    out[v] = {tangent, bitangent, nrm, handedness};
  }
  return out;
}

}  // namespace mervane::tbn
