/*
 * Builds a median-split bounding-volume hierarchy over a triangle list on the CPU. build_bvh_cpu
 * computes each triangle's box and centroid, their union as the root bounds and an identity
 * triangle-number list, then hands the root task to build_bvh_cpu_node. That function makes a
 * MedianBuilder, which recurses over runs of the list, reordering it in place and appending nodes
 * after their children so the root comes last. The statistics are filled in once the recursion
 * returns.
 */
#include "accel/bvh_median.hpp"

#include <algorithm>
#include <chrono>

namespace mervane::accel {
namespace {

// The recursion works on copies of the boxes and centroids laid out by
// position in the triangle-number list and swapped along with it, so every
// pass over a run reads memory in order.
class MedianBuilder {
 public:
  // Local copy index i matches tri[base_ + i], so box_ and centroid_ must be swapped together with
  // tri_ to stay aligned.
  MedianBuilder(std::span<const Aabb> boxes, std::span<const Vec3f> centroids, std::vector<uint32_t>& tri,
                std::vector<CpuBvhNode>& nodes, BvhBuildStats& stats, const BuildTask& root)
      : tri_(tri), nodes_(nodes), stats_(stats), base_(root.start) {
    box_.resize(root.count);
    centroid_.resize(root.count);
    for (uint32_t i = 0; i < root.count; ++i) {
      box_[i] = boxes[tri[base_ + i]];
      centroid_[i] = centroids[tri[base_ + i]];
    }
  }

  uint32_t build(const BuildTask& task) {
    stats_.max_depth = std::max(stats_.max_depth, task.depth);
    const uint32_t s = task.start, c = task.count;
    // Runs of 4 or fewer triangles, or tasks deeper than kMaxBvhDepth, become leaves without any
    // split attempt.
    if (c < 5 || task.depth > kMaxBvhDepth) return leaf(task);

    const Vec3f e = task.bounds.extent();
    // Ties pick the later axis: extents (2, 2, 1) fail x > y and give axis 1.
    const int axis = (e.x > e.y && e.x > e.z) ? 0 : (e.y > e.z ? 1 : 2);
    // o converts the absolute run start into an index into the local copies, which begin at base_.
    const uint32_t o = s - base_;
    scratch_.resize(c);
    for (uint32_t i = 0; i < c; ++i) scratch_[i] = centroid_[o + i][axis];
    // The upper median: the element a full ascending sort (NaN last) would put at c / 2.
    std::nth_element(scratch_.begin(), scratch_.begin() + c / 2, scratch_.end(),
                     [](float a, float b) { return a < b || (a == a && b != b); });
    // Example: centroids 1 to 8 give m = 5; the four below it go left, so k = 4.
    const float m = scratch_[c / 2];

    // Two cursors: a triangle below m stays, any other is swapped with the
    // last unexamined one, which is examined next.
    uint32_t i = o, end = o + c;
    while (i < end) {
      // A NaN centroid fails this test and goes right.
      if (m > centroid_[i][axis]) {
        ++i;
      } else {
        --end;
        std::swap(tri_[base_ + i], tri_[base_ + end]);
        std::swap(centroid_[i], centroid_[end]);
        std::swap(box_[i], box_[end]);
      }
    }
    const uint32_t k = i - o;
    // With every centroid equal, none lies below m, k is 0 and the run stays a leaf rather than
    // recursing forever.
    if (k == 0 || k == c) return leaf(task);

    BuildTask left{{}, s, k, task.depth + 1}, right{{}, s + k, c - k, task.depth + 1};
    for (uint32_t j = o; j < o + k; ++j) left.bounds.grow(box_[j]);
    for (uint32_t j = o + k; j < o + c; ++j) right.bounds.grow(box_[j]);
    const uint32_t l = build(left);
    const uint32_t r = build(right);
    // The parent is pushed after both subtrees, so child indices are always smaller than the
    // parent's.
    nodes_.push_back({task.bounds.min, l, task.bounds.max, r, 0, 0});
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

 private:
  uint32_t leaf(const BuildTask& task) {
    // start is an absolute position in tri_indices, not relative to base_.
    nodes_.push_back({task.bounds.min, task.start, task.bounds.max, task.count, 1, 0});
    ++stats_.leaf_count;
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  std::vector<uint32_t>& tri_;
  std::vector<CpuBvhNode>& nodes_;
  BvhBuildStats& stats_;
  uint32_t base_;
  std::vector<Aabb> box_;
  std::vector<Vec3f> centroid_;
  std::vector<float> scratch_;
};

}  // namespace

uint32_t build_bvh_cpu_node(std::span<const Aabb> boxes, std::span<const Vec3f> centroids,
                            std::vector<uint32_t>& tri, std::vector<CpuBvhNode>& nodes, const BuildTask& task,
                            BvhBuildStats& stats) {
  MedianBuilder builder(boxes, centroids, tri, nodes, stats, task);
  return builder.build(task);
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
  // Only a capacity guess; pushing past it just reallocates.
  bvh.nodes.reserve(2 * (n / 4) + 1);
  const BuildTask root{bvh.world_aabb, 0, static_cast<uint32_t>(n), 0};
  build_bvh_cpu_node(boxes, centroids, bvh.tri_indices, bvh.nodes, root, bvh.stats);

  BvhBuildStats& st = bvh.stats;
  st.triangle_count = static_cast<uint32_t>(n);
  st.node_count = static_cast<uint32_t>(bvh.nodes.size());
  st.internal_count = st.node_count - st.leaf_count;
  st.avg_leaf_size = st.leaf_count ? static_cast<float>(st.triangle_count) / static_cast<float>(st.leaf_count) : 0.0f;
  // 4 bytes per triangle index plus 40 bytes per node, matching sizeof(CpuBvhNode).
  st.memory_bytes = 4 * uint64_t{n} + 40 * uint64_t{st.node_count};
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  // Whole seconds and the remaining nanoseconds are summed in double before the conversion to
  // milliseconds.
  st.build_time_ms = static_cast<float>((static_cast<double>(secs.count()) + nanos.count() / 1e9) * 1000.0);
  return bvh;
}

}  // namespace mervane::accel
