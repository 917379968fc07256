#pragma once
// CPU instancing: one transformed copy of a base mesh per 4x4 transform,
// merged into a single mesh whose indices address each copy's vertices.
#include <array>
#include <cstddef>
#include <cstdint>

#include "mesh/mesh_buffers.hpp"

namespace mervane::instancing {

// Row-major 4x4 transforms read in place through strides (bytes), so
// transposed or sliced arrays need no copy.
struct TransformRows {
  const char* data = nullptr;
  ptrdiff_t row_stride = 0;     // between transforms
  ptrdiff_t column_stride = 0;  // between the 16 numbers of one transform
  size_t count = 0;

  // m0 … m11: the upper 3x4 block; the bottom row is not used.
  std::array<float, 12> upper(size_t e) const;
};

// Positions become A·p + t (A the upper-left 3x3 block, t = (m3, m7, m11));
// normals are carried by the inverse transpose of A and renormalised (zero
// when that fails); uvs and tangents are copied unchanged. An attribute whose
// count differs from the base vertex count is left out of every copy. Fails
// when the merged mesh would exceed the mesh size limits.
GeometryResult<MeshBuffers> instance_mesh(const MeshBuffers& base, const TransformRows& transforms);

}  // namespace mervane::instancing
