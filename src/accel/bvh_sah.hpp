#pragma once
// Surface-area-heuristic bounding-volume hierarchy (mesh path tracer).
//
// Every distinct midpoint between neighbouring box centres on every axis is
// a split candidate, priced as
//   (n_left * area_left / area + n_right * area_right / area) * intersection_cost + traversal_cost;
// the cheapest wins (ties keep the lower axis, then the lower position), and
// a node stays a leaf when splitting costs no less than intersecting all its
// triangles. Candidates are evaluated by a sweep over per-axis sorted lists,
// which prices exactly what a pass over the node's triangles per candidate
// would, in O(n log n) overall. Large builds spread their top levels over
// threads; the tree does not depend on the thread count.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "accel/aabb.hpp"
#include "util/error.hpp"

namespace mervane::accel {

// 48 bytes. Leaf: kind 1, first = start of its run, second = triangle count.
// Internal: kind 0, first = left child index, second = right child index
// (always first + 1).
struct SahBvhNode {
  Aabb bounds;
  uint32_t kind = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t pad = 0xFFFFFFFFu;
};
static_assert(sizeof(SahBvhNode) == 48);

struct SahBuildConfig {
  uint32_t max_leaf_size = 4;
  float traversal_cost = 1.0f;
  float intersection_cost = 1.0f;
};

// Builds the subtree of `task` over the triangle boxes: reorders the task's
// run of tri_indices in place, appends every node below the task to `nodes`
// (children before parents; siblings adjacent, left first) and returns the
// task's own node without storing it. Updates leaf_count and max_depth.
SahBvhNode build_bvh_sah(std::span<const Aabb> boxes, std::vector<uint32_t>& tri_indices,
                         std::vector<SahBvhNode>& nodes, const BuildTask& task, const SahBuildConfig& config,
                         BvhBuildStats& stats);

struct SahBvh {
  std::vector<SahBvhNode> nodes;  // the root is the last node
  std::vector<uint32_t> tri_indices;
  Aabb world_aabb;
  BvhBuildStats stats;  // memory_bytes = 48 x nodes + 4 x triangles
};

// The whole build for a mesh: triangle boxes, their union as the root
// bounds, the root task over all triangles, the root appended last, and the
// statistics. Fails with "Failed to compute triangle AABB" for a vertex
// number out of range.
Result<SahBvh, std::string> build_bvh_sah_mesh(std::span<const Vec3f> positions,
                                               std::span<const std::array<uint32_t, 3>> triangles,
                                               const SahBuildConfig& config);

}  // namespace mervane::accel
