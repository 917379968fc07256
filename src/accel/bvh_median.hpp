#pragma once
// Median-split bounding-volume hierarchy over a triangle list (ray picking).
//
// Children are stored before their parents, so the root is the last node.
// Leaves refer to a contiguous run of tri_indices.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "accel/aabb.hpp"
#include "util/error.hpp"

namespace mervane::accel {

// 40 bytes, the layout of the WGSL BvhNode. Leaf: flags 1, left = start of
// its run, right = triangle count. Internal: flags 0, left and right = child
// node indices.
struct CpuBvhNode {
  Vec3f aabb_min;
  uint32_t left = 0;
  Vec3f aabb_max;
  uint32_t right = 0;
  uint32_t flags = 0;
  uint32_t pad = 0;
};
static_assert(sizeof(CpuBvhNode) == 40);

struct CpuBvh {
  std::vector<CpuBvhNode> nodes;
  std::vector<uint32_t> tri_indices;  // triangle numbers in leaf order
  Aabb world_aabb;
  BvhBuildStats stats;  // memory_bytes = 4 x triangles + 40 x nodes
};

// Fails with "Cannot build BVH from empty mesh" for no triangles and "Failed
// to compute triangle AABB" for a vertex number out of range.
Result<CpuBvh, std::string> build_bvh_cpu(std::span<const Vec3f> positions,
                                          std::span<const std::array<uint32_t, 3>> triangles);

// The recursion: splits the task's run at the median centroid along the
// longest axis of its bounds (leaf below 5 triangles, beyond depth 64, or
// when the split leaves one side empty). Reorders tri_indices in place,
// appends to `nodes` and returns the index of the task's node.
uint32_t build_bvh_cpu_node(std::span<const Aabb> boxes, std::span<const Vec3f> centroids,
                            std::vector<uint32_t>& tri_indices, std::vector<CpuBvhNode>& nodes,
                            const BuildTask& task, BvhBuildStats& stats);

}  // namespace mervane::accel
