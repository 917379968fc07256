#pragma once
// Mesh validation: index range, degenerate triangles, duplicate vertices (on
// a 1e-6 grid) and non-manifold edges, reported as a list of issues in pass
// order. Problems in the data are never errors.
#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "mesh/vec.hpp"

namespace mervane::mesh_edit {

struct IndexOutOfBounds {
  uint32_t index;  // the offending value, not its position
};
struct DegenerateTriangle {
  uint64_t triangle;
};
struct DuplicateVertex {
  uint64_t first;
  uint64_t duplicate;
};
struct NonManifoldEdge {
  std::array<uint32_t, 2> edge;  // low < high
  uint32_t count;
};

using MeshIssue = std::variant<IndexOutOfBounds, DegenerateTriangle, DuplicateVertex, NonManifoldEdge>;

struct MeshStats {
  uint64_t vertex_count = 0;
  uint64_t triangle_count = 0;
  Vec3f bbox_min;
  Vec3f bbox_max;
};

struct ValidationReport {
  std::vector<MeshIssue> issues;
  MeshStats stats;
  bool ok() const { return issues.empty(); }
};

// Triangle t is indices[3t .. 3t+2]; a trailing remainder of one or two
// entries is range-checked but forms no triangle.
ValidationReport validate_mesh(std::span<const Vec3f> positions, std::span<const uint32_t> indices);

}  // namespace mervane::mesh_edit
