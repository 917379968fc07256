/*
 * Builds one merged mesh from a base mesh and a set of strided 4x4 transforms, appending a
 * transformed copy of every base vertex and a shifted copy of the index list per transform. The
 * merged counts are first computed with saturating multiplication and checked against the mesh
 * size limits, and only then are the buffers reserved and filled. For each copy, its upper 3x4
 * block moves the positions, the inverse-transpose rows of that block move the normals, and
 * present uvs and tangents are copied.
 */
#include "mesh/instancing/instance_mesh.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace mervane::instancing {
namespace {

// Clamps to the largest value instead of wrapping, so an oversized product still fails the size
// check: 2^32 copies of a 2^32-vertex mesh would otherwise wrap to 0.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Cofactor matrix of A divided by det(A): the inverse transpose. Singular
// blocks give non-finite entries on purpose; normals then come out zero.
std::array<Vec3f, 3> normal_matrix(const std::array<float, 12>& m) {
  const float a00 = m[0], a01 = m[1], a02 = m[2];
  const float a10 = m[4], a11 = m[5], a12 = m[6];
  const float a20 = m[8], a21 = m[9], a22 = m[10];
  const float det = a22 * (a00 * a11 - a10 * a01) + a02 * (a10 * a21 - a20 * a11) + a12 * (a01 * a20 - a00 * a21);
  return {Vec3f{a11 * a22 - a12 * a21, a12 * a20 - a10 * a22, a10 * a21 - a11 * a20} / det,
          Vec3f{a02 * a21 - a01 * a22, a00 * a22 - a02 * a20, a01 * a20 - a00 * a21} / det,
          Vec3f{a01 * a12 - a02 * a11, a02 * a10 - a00 * a12, a00 * a11 - a01 * a10} / det};
}

}  // namespace

std::array<float, 12> TransformRows::upper(size_t e) const {
  std::array<float, 12> m{};
  // memcpy reads each float through byte strides, so unaligned or interleaved layouts work; for a
  // contiguous row-major float array the strides are 64 and 4.
  const char* row = data + static_cast<ptrdiff_t>(e) * row_stride;
  for (size_t k = 0; k < 12; ++k) std::memcpy(&m[k], row + static_cast<ptrdiff_t>(k) * column_stride, sizeof(float));
  return m;
}

GeometryResult<MeshBuffers> instance_mesh(const MeshBuffers& base, const TransformRows& transforms) {
  const size_t v = base.vertex_count(), n = transforms.count;
  const uint64_t total_vertices = saturating_mul(n, v);
  const uint64_t total_indices = saturating_mul(n, base.indices.size());
  if (auto e = check_mesh_size(total_vertices, total_indices, "instancing " + std::to_string(n) + " copies"))
    return *e;

  MeshBuffers out = MeshBuffers::with_capacity(total_vertices, total_indices);
  const bool normals = base.has_normals(), uvs = base.has_uvs(), tangents = base.has_tangents();
  for (size_t e = 0; e < n; ++e) {
    const std::array<float, 12> m = transforms.upper(e);
    // Taken before this copy's vertices are appended, so copy e shifts its indices by e times the
    // base vertex count; with 8 base vertices, copy 2 starts at 16.
    const auto offset = static_cast<uint32_t>(out.positions.size());
    const std::array<Vec3f, 3> nm = normal_matrix(m);
    for (size_t i = 0; i < v; ++i) {
      const Vec3f p = base.positions[i];
      out.positions.push_back({m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
                               m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                               m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]});
      if (normals) {
        const Vec3f q = base.normals[i];
        out.normals.push_back(safe_normalize({dot(nm[0], q), dot(nm[1], q), dot(nm[2], q)}));
      }
      if (uvs) out.uvs.push_back(base.uvs[i]);
      if (tangents) out.tangents.push_back(base.tangents[i]);
    }
    for (uint32_t index : base.indices) out.indices.push_back(index + offset);
  }
  return out;
}

}  // namespace mervane::instancing
