/*
 * Size and radius checks shared by the mesh operations, plus the MeshBuffers members that scan or
 * rewrite the index list. Both index members look only at complete triples and leave a trailing
 * remainder untouched.
 */
#include "mesh/mesh_buffers.hpp"

#include <algorithm>

#include "util/format.hpp"

namespace mervane {

std::optional<GeometryError> check_mesh_size(uint64_t vertices, uint64_t indices, const std::string& what) {
  if (vertices <= kMaxMeshVertices && indices <= kMaxMeshIndices) return std::nullopt;
  return GeometryError{GeometryError::Kind::TooLarge,
                       what + " would produce " + std::to_string(vertices) + " vertices and " +
                           std::to_string(indices) + " indices; the limit is " +
                           std::to_string(kMaxMeshVertices) + " vertices and " +
                           std::to_string(kMaxMeshIndices) + " indices"};
}

std::optional<GeometryError> check_radius(const char* name, float value) {
  // NaN compares false and so is rejected; -0.0 passes.
  if (value >= 0.0f) return std::nullopt;
  return GeometryError::invalid(std::string(name) + " must be a non-negative number, got " + fmt::short_f32(value));
}

MeshBuffers MeshBuffers::with_capacity(size_t vertex_capacity, size_t index_capacity) {
  MeshBuffers m;
  m.positions.reserve(vertex_capacity);
  // Every attribute is reserved even when the caller never fills it.
  m.normals.reserve(vertex_capacity);
  m.uvs.reserve(vertex_capacity);
  m.tangents.reserve(vertex_capacity);
  m.indices.reserve(index_capacity);
  return m;
}

std::optional<GeometryError> MeshBuffers::check_indices() const {
  const size_t n = positions.size();
  const size_t complete = indices.size() / 3 * 3;
  // One branch-free pass for the common case; locate the culprit only on failure.
  uint32_t largest = 0;
  // Example: 4 vertices and indices {0,1,2, 0,5,3} give largest 5, so the scan below stops at
  // position 4, which is triangle 1.
  for (size_t i = 0; i < complete; ++i) largest = std::max(largest, indices[i]);
  if (complete == 0 || largest < n) return std::nullopt;
  size_t at = 0;
  while (indices[at] < n) ++at;
  return GeometryError{GeometryError::Kind::IndexOutOfRange,
                       "index " + std::to_string(indices[at]) + " of triangle " + std::to_string(at / 3) +
                           " is out of range for " + std::to_string(n) + " vertices"};
}

void MeshBuffers::reverse_winding() {
  const size_t complete = indices.size() / 3 * 3;
  for (size_t i = 0; i < complete; i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

}  // namespace mervane
