#include "accel/bvh_median.hpp"

#include <algorithm>
#include <chrono>

namespace mervane::accel {
namespace {

uint32_t push_leaf(std::vector<CpuBvhNode>& nodes, const BuildTask& task, BvhBuildStats& stats) {
  nodes.push_back({task.bounds.min, task.start, task.bounds.max, task.count, 1, 0});
  ++stats.leaf_count;
  return static_cast<uint32_t>(nodes.size() - 1);
}

}  // namespace

uint32_t build_bvh_cpu_node(std::span<const Aabb> boxes, std::span<const Vec3f> centroids,
                            std::vector<uint32_t>& tri, std::vector<CpuBvhNode>& nodes, const BuildTask& task,
                            BvhBuildStats& stats) {
  stats.max_depth = std::max(stats.max_depth, task.depth);
  const uint32_t s = task.start, c = task.count;
  if (c < 5 || task.depth > kMaxBvhDepth) return push_leaf(nodes, task, stats);

  const Vec3f e = task.bounds.extent();
  const int axis = (e.x > e.y && e.x > e.z) ? 0 : (e.y > e.z ? 1 : 2);

  std::vector<float> coords(c);
  for (uint32_t i = 0; i < c; ++i) coords[i] = centroids[tri[s + i]][axis];
  // The upper median: the element a full ascending sort would put at c / 2.
  std::nth_element(coords.begin(), coords.begin() + c / 2, coords.end(),
                   [](float a, float b) { return a < b || (a == a && b != b); });
  const float m = coords[c / 2];
  coords = {};

  uint32_t i = s, end = s + c;
  while (i < end) {
    if (m > centroids[tri[i]][axis]) ++i;
    else std::swap(tri[i], tri[--end]);
  }
  const uint32_t k = i - s;
  if (k == 0 || k == c) return push_leaf(nodes, task, stats);

  BuildTask left{{}, s, k, task.depth + 1}, right{{}, s + k, c - k, task.depth + 1};
  for (uint32_t j = s; j < s + k; ++j) left.bounds.grow(boxes[tri[j]]);
  for (uint32_t j = s + k; j < s + c; ++j) right.bounds.grow(boxes[tri[j]]);
  const uint32_t l = build_bvh_cpu_node(boxes, centroids, tri, nodes, left, stats);
  const uint32_t r = build_bvh_cpu_node(boxes, centroids, tri, nodes, right, stats);
  nodes.push_back({task.bounds.min, l, task.bounds.max, r, 0, 0});
  return static_cast<uint32_t>(nodes.size() - 1);
}

Result<CpuBvh, std::string> build_bvh_cpu(std::span<const Vec3f> positions,
                                          std::span<const std::array<uint32_t, 3>> triangles) {
  const auto started = std::chrono::steady_clock::now();
  if (triangles.empty()) return std::string("Cannot build BVH from empty mesh");
  const size_t n = triangles.size();
  std::vector<Aabb> boxes(n);
  std::vector<Vec3f> centroids(n);
  for (size_t t = 0; t < n; ++t) {
    const auto [a, b, c] = triangles[t];
    if (a >= positions.size() || b >= positions.size() || c >= positions.size())
      return std::string("Failed to compute triangle AABB");
    boxes[t] = triangle_box(positions[a], positions[b], positions[c]);
    centroids[t] = (positions[a] + positions[b] + positions[c]) / 3.0f;
  }

  CpuBvh bvh;
  for (const Aabb& b : boxes) bvh.world_aabb.grow(b);
  bvh.tri_indices.resize(n);
  for (size_t t = 0; t < n; ++t) bvh.tri_indices[t] = static_cast<uint32_t>(t);
  bvh.nodes.reserve(2 * (n / 4) + 1);
  const BuildTask root{bvh.world_aabb, 0, static_cast<uint32_t>(n), 0};
  build_bvh_cpu_node(boxes, centroids, bvh.tri_indices, bvh.nodes, root, bvh.stats);

  BvhBuildStats& st = bvh.stats;
  st.triangle_count = static_cast<uint32_t>(n);
  st.node_count = static_cast<uint32_t>(bvh.nodes.size());
  st.internal_count = st.node_count - st.leaf_count;
  st.avg_leaf_size = st.leaf_count ? static_cast<float>(st.triangle_count) / static_cast<float>(st.leaf_count) : 0.0f;
  st.memory_bytes = 4 * uint64_t{n} + 40 * uint64_t{st.node_count};
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  st.build_time_ms = static_cast<float>((static_cast<double>(secs.count()) + nanos.count() / 1e9) * 1000.0);
  return bvh;
}

}  // namespace mervane::accel
