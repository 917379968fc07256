/*
 * Computes per-vertex tangents by solving each triangle's uv deltas against its position edges,
 * adding the resulting tangent and bitangent to its three vertices, then projecting each sum off
 * the vertex normal.
 */
#include "geometry/tangents.hpp"

#include <cmath>

namespace mervane::geometry {

GeometryResult<std::vector<Vec4f>> generate_tangents(const MeshBuffers& mesh) {
  const size_t n = mesh.vertex_count();
  std::vector<Vec4f> out(n, Vec4f{1, 0, 0, 1});
  if (!mesh.has_uvs() || mesh.indices.size() % 3 != 0) return out;
  if (auto e = mesh.check_indices()) return *e;
  if (!mesh.has_normals()) return out;

  const auto& p = mesh.positions;
  const auto& uv = mesh.uvs;
  std::vector<Vec3f> tsum(n), bsum(n);
  for (size_t t = 0; t < mesh.triangle_count(); ++t) {
    const auto [i0, i1, i2] = mesh.triangle(t);
    const Vec3f e1 = p[i1] - p[i0], e2 = p[i2] - p[i0];
    const float du1 = uv[i1].x - uv[i0].x, dv1 = uv[i1].y - uv[i0].y;
    const float du2 = uv[i2].x - uv[i0].x, dv2 = uv[i2].y - uv[i0].y;
    const float det = du1 * dv2 - du2 * dv1;
    // Triangles whose uvs have zero area are skipped. Example: a unit right triangle whose uvs
    // match x and y gives det = 1, T = (1,0,0), B = (0,1,0) and, with normal +Z, w = +1.
    if (std::fabs(det) < 1e-12f) continue;
    const float r = 1.0f / det;
    const Vec3f T = (e1 * dv2 - e2 * dv1) * r;
    const Vec3f B = (e2 * du1 - e1 * du2) * r;
    tsum[i0] += T, tsum[i1] += T, tsum[i2] += T;
    bsum[i0] += B, bsum[i1] += B, bsum[i2] += B;
  }
  for (size_t v = 0; v < n; ++v) {
    const Vec3f nrm = mesh.normals[v];
    const Vec3f tp = tsum[v] - nrm * dot(nrm, tsum[v]);
    const float len = length(tp);
    const Vec3f T = len > 1e-20f ? tp / len : Vec3f{1, 0, 0};
    const float w = dot(cross(nrm, T), bsum[v]) < 0.0f ? -1.0f : 1.0f;
    out[v] = {T.x, T.y, T.z, w};
  }
  return out;
}

}  // namespace mervane::geometry
