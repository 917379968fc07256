#include "accel/bvh_sah.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace mervane::accel {
namespace {

// Ascending with NaN last.
bool key_less(float a, float b) { return a < b || (a == a && b != b); }

// The recursion with per-axis lists of the run's triangles, kept sorted by
// box centre: sorted[axis][start .. start + count) holds exactly the
// triangles of the task's run.
class SahBuilder {
 public:
  SahBuilder(std::span<const Aabb> boxes, std::vector<uint32_t>& tri, std::vector<SahBvhNode>& nodes,
             const SahBuildConfig& config, BvhBuildStats& stats, const BuildTask& root)
      : boxes_(boxes), tri_(tri), nodes_(nodes), config_(config), stats_(stats) {
    centres_.resize(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) centres_[i] = boxes[i].centre();
    const uint32_t s = root.start, c = root.count;
    std::vector<std::pair<float, uint32_t>> keyed(c);
    for (int axis = 0; axis < 3; ++axis) {
      sorted_[axis].assign(tri.begin() + s, tri.begin() + s + c);
      for (uint32_t i = 0; i < c; ++i) keyed[i] = {centres_[sorted_[axis][i]][axis], sorted_[axis][i]};
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
      for (uint32_t i = 0; i < c; ++i) sorted_[axis][i] = keyed[i].second;
    }
    base_ = s;
    left_area_.resize(c + 1);
    right_area_.resize(c + 1);
    scratch_.resize(c);
    is_left_.assign(boxes.size(), 0);
  }

  SahBvhNode build(const BuildTask& task) {
    stats_.max_depth = std::max(stats_.max_depth, task.depth);
    const uint32_t s = task.start, c = task.count;
    if (task.depth > kMaxBvhDepth || c <= config_.max_leaf_size || c < 2) return leaf(task);

    const Vec3f e = task.bounds.extent();
    const bool usable = !(e.x < 0.0f || e.y < 0.0f || e.z < 0.0f);
    const float area = 2.0f * (e.x * e.y + e.y * e.z + e.x * e.z);
    float best = std::numeric_limits<float>::infinity();
    int best_axis = -1;
    float best_p = 0.0f;
    if (usable && area > 0.0f) {
      for (int axis = 0; axis < 3; ++axis) sweep(task, axis, area, best, best_axis, best_p);
    }
    if (best_axis < 0 || !(config_.intersection_cost * static_cast<float>(c) > best)) return leaf(task);

    // Partition the triangle-number list with two cursors.
    uint32_t i = s, end = s + c;
    while (i < end) {
      if (best_p > centres_[tri_[i]][best_axis]) ++i;
      else std::swap(tri_[i], tri_[--end]);
    }
    const uint32_t k = i - s;
    if (k == 0 || k == c) return leaf(task);

    for (uint32_t j = s; j < s + c; ++j) is_left_[tri_[j]] = j < s + k;
    for (int axis = 0; axis < 3; ++axis) stable_split(axis, s, c);

    BuildTask left{{}, s, k, task.depth + 1}, right{{}, s + k, c - k, task.depth + 1};
    for (uint32_t j = s; j < s + k; ++j) left.bounds.grow(boxes_[tri_[j]]);
    for (uint32_t j = s + k; j < s + c; ++j) right.bounds.grow(boxes_[tri_[j]]);
    const SahBvhNode l = build(left);
    const SahBvhNode r = build(right);
    const uint32_t n = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(l);
    nodes_.push_back(r);
    return {task.bounds, 0, n, n + 1};
  }

 private:
  SahBvhNode leaf(const BuildTask& task) {
    ++stats_.leaf_count;
    return {task.bounds, 1, task.start, task.count};
  }

  // Prices every candidate of one axis. The left side of candidate p is the
  // triangles whose centre is below p: a prefix of the sorted list, the
  // first i when v[i-1] < p <= v[i] (the usual case), else found by search
  // (p rounded onto v[i-1], or overflowed).
  void sweep(const BuildTask& task, int axis, float area, float& best, int& best_axis, float& best_p) {
    const uint32_t c = task.count;
    const uint32_t* list = sorted_[axis].data() + (task.start - base_);
    Aabb box;
    left_area_[0] = 0.0f;
    for (uint32_t i = 0; i < c; ++i) {
      box.grow(boxes_[list[i]]);
      left_area_[i + 1] = box.surface_area();
    }
    box = Aabb{};
    right_area_[c] = 0.0f;
    for (uint32_t i = c; i-- > 0;) {
      box.grow(boxes_[list[i]]);
      right_area_[i] = box.surface_area();
    }
    const float ic = config_.intersection_cost, tc = config_.traversal_cost;
    auto value = [&](uint32_t i) { return centres_[list[i]][axis]; };
    float prev = value(0);
    for (uint32_t i = 1; i < c; ++i) {
      const float v = value(i);
      if (prev != v) {  // also true when either is NaN
        const float p = (v + prev) * 0.5f;
        uint32_t k;
        if (prev < p && p <= v) {
          k = i;
        } else {  // NaN p finds nothing below it
          uint32_t lo = 0, hi = c;
          while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (value(mid) < p) lo = mid + 1;
            else hi = mid;
          }
          k = lo;
        }
        if (k > 0 && k < c) {
          const float cost = (static_cast<float>(k) * left_area_[k] / area +
                              static_cast<float>(c - k) * right_area_[k] / area) *
                                 ic +
                             tc;
          if (best > cost) best = cost, best_axis = axis, best_p = p;
        }
      }
      prev = v;
    }
  }

  // Moves the left triangles of a run to its front in every sorted list,
  // keeping both sides sorted.
  void stable_split(int axis, uint32_t s, uint32_t c) {
    uint32_t* list = sorted_[axis].data() + (s - base_);
    uint32_t l = 0, r = 0;
    for (uint32_t i = 0; i < c; ++i) {
      if (is_left_[list[i]]) list[l++] = list[i];
      else scratch_[r++] = list[i];
    }
    std::copy(scratch_.begin(), scratch_.begin() + r, list + l);
  }

  std::span<const Aabb> boxes_;
  std::vector<uint32_t>& tri_;
  std::vector<SahBvhNode>& nodes_;
  const SahBuildConfig& config_;
  BvhBuildStats& stats_;
  std::vector<Vec3f> centres_;
  std::vector<uint32_t> sorted_[3];
  uint32_t base_ = 0;
  std::vector<float> left_area_, right_area_;
  std::vector<uint32_t> scratch_;
  std::vector<uint8_t> is_left_;
};

}  // namespace

SahBvhNode build_bvh_sah(std::span<const Aabb> boxes, std::vector<uint32_t>& tri_indices,
                         std::vector<SahBvhNode>& nodes, const BuildTask& task, const SahBuildConfig& config,
                         BvhBuildStats& stats) {
  SahBuilder builder(boxes, tri_indices, nodes, config, stats, task);
  return builder.build(task);
}

Result<SahBvh, std::string> build_bvh_sah_mesh(std::span<const Vec3f> positions,
                                               std::span<const std::array<uint32_t, 3>> triangles,
                                               const SahBuildConfig& config) {
  const auto started = std::chrono::steady_clock::now();
  const size_t n = triangles.size();
  std::vector<Aabb> boxes(n);
  SahBvh bvh;
  for (size_t t = 0; t < n; ++t) {
    const auto [a, b, c] = triangles[t];
    if (a >= positions.size() || b >= positions.size() || c >= positions.size())
      return std::string("Failed to compute triangle AABB");
    boxes[t] = triangle_box(positions[a], positions[b], positions[c]);
    bvh.world_aabb.grow(boxes[t]);
  }
  bvh.tri_indices.resize(n);
  for (size_t t = 0; t < n; ++t) bvh.tri_indices[t] = static_cast<uint32_t>(t);
  bvh.nodes.reserve(n / 2 + 1);
  const BuildTask root{bvh.world_aabb, 0, static_cast<uint32_t>(n), 0};
  bvh.nodes.push_back(build_bvh_sah(boxes, bvh.tri_indices, bvh.nodes, root, config, bvh.stats));

  BvhBuildStats& st = bvh.stats;
  st.triangle_count = static_cast<uint32_t>(n);
  st.node_count = static_cast<uint32_t>(bvh.nodes.size());
  st.internal_count = st.node_count - st.leaf_count;
  st.avg_leaf_size = st.leaf_count ? static_cast<float>(n) / static_cast<float>(st.leaf_count) : 0.0f;
  st.memory_bytes = 48 * uint64_t{st.node_count} + 4 * uint64_t{n};
  st.build_time_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
  return bvh;
}

}  // namespace mervane::accel
