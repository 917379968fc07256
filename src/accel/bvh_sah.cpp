#include "accel/bvh_sah.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace mervane::accel {
namespace {

// Ascending with NaN last.
bool key_less(float a, float b) { return a < b || (a == a && b != b); }

// A triangle's box and number, as kept in the per-axis sorted lists.
struct Item {
  Vec3f lo, hi;
  uint32_t tri;
  float key(int axis) const { return (lo[axis] + hi[axis]) * 0.5f; }  // the box centre
  Aabb box() const { return {lo, 0.0f, hi, 0.0f}; }
};

// The recursion. For every axis a list of the run's triangles sorted by box
// centre (items_[axis], positions aligned with the task's run) lets each
// node price all candidates in one sweep; the lists are split stably at each
// node, so they stay sorted without re-sorting. Centres by position in the
// triangle-number list are swapped along with it. All passes read memory in
// order. The top levels build their two subtrees on two threads into
// separate node lists, appended afterwards in the sequential order (left
// subtree, right subtree, then the two child records), so the tree is the
// same whatever the thread count.
class SahBuilder {
 public:
  SahBuilder(std::span<const Aabb> boxes, std::vector<uint32_t>& tri, const SahBuildConfig& config,
             const BuildTask& root)
      : tri_(tri), config_(config), base_(root.start) {
    const uint32_t c = root.count;
    centre_.resize(c);
    for (uint32_t i = 0; i < c; ++i) centre_[i] = boxes[tri[base_ + i]].centre();
    auto sort_axis = [&](int axis) {
      auto& list = items_[axis];
      list.resize(c);
      for (uint32_t i = 0; i < c; ++i) {
        const Aabb& b = boxes[tri[base_ + i]];
        list[i] = {b.min, b.max, tri[base_ + i]};
      }
      std::sort(list.begin(), list.end(),
                [axis](const Item& a, const Item& b) { return key_less(a.key(axis), b.key(axis)); });
    };
    if (c >= kParallelMinimum) {
      auto x = std::async(std::launch::async, sort_axis, 0), y = std::async(std::launch::async, sort_axis, 1);
      sort_axis(2);
      x.get(), y.get();
    } else {
      for (int axis = 0; axis < 3; ++axis) sort_axis(axis);
    }
    is_left_.assign(boxes.size(), 0);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    while ((1u << parallel_depth_) < threads) ++parallel_depth_;
  }

  // Per-thread state: the node list being appended to, scratch buffers and
  // the statistics of the subtrees built here.
  struct Context {
    std::vector<SahBvhNode>& nodes;
    std::vector<float> left_area, right_area;
    std::vector<Item> scratch;
    uint32_t leaf_count = 0, max_depth = 0;
  };

  SahBvhNode build(const BuildTask& task, Context& ctx) {
    ctx.max_depth = std::max(ctx.max_depth, task.depth);
    const uint32_t s = task.start, c = task.count, o = s - base_;
    if (task.depth > kMaxBvhDepth || c <= config_.max_leaf_size || c < 2) return leaf(task, ctx);
    if (ctx.scratch.size() < c) {
      ctx.left_area.resize(c + 1);
      ctx.right_area.resize(c + 1);
      ctx.scratch.resize(c);
    }

    const Vec3f e = task.bounds.extent();
    const bool usable = !(e.x < 0.0f || e.y < 0.0f || e.z < 0.0f);
    const float area = 2.0f * (e.x * e.y + e.y * e.z + e.x * e.z);
    Best best;
    if (usable && area > 0.0f)
      for (int axis = 0; axis < 3; ++axis) sweep(items_[axis].data() + o, c, axis, area, best, ctx);
    if (best.axis < 0 || !(config_.intersection_cost * static_cast<float>(c) > best.cost)) return leaf(task, ctx);

    // Partition the triangle-number list with two cursors: a triangle whose
    // centre is below p stays, any other is swapped with the last unexamined
    // one, which is examined next.
    uint32_t i = o, end = o + c;
    while (i < end) {
      if (best.p > centre_[i][best.axis]) {
        ++i;
      } else {
        --end;
        std::swap(tri_[base_ + i], tri_[base_ + end]);
        std::swap(centre_[i], centre_[end]);
      }
    }
    const uint32_t k = i - o;
    if (k == 0 || k == c) return leaf(task, ctx);

    for (uint32_t j = o; j < o + c; ++j) is_left_[tri_[base_ + j]] = j < o + k;
    for (int axis = 0; axis < 3; ++axis) stable_split(items_[axis].data() + o, c, ctx);
    BuildTask left{{}, s, k, task.depth + 1}, right{{}, s + k, c - k, task.depth + 1};
    const Item* run = items_[0].data() + o;
    Grower lb, rb;
    for (uint32_t j = 0; j < k; ++j) lb.grow(run[j]);
    for (uint32_t j = k; j < c; ++j) rb.grow(run[j]);
    left.bounds = {lb.lo, 0.0f, lb.hi, 0.0f};
    right.bounds = {rb.lo, 0.0f, rb.hi, 0.0f};

    SahBvhNode l, r;
    if (task.depth < parallel_depth_ && c >= kParallelMinimum) {
      std::vector<SahBvhNode> left_nodes, right_nodes;
      Context lctx{left_nodes}, rctx{right_nodes};
      auto pending = std::async(std::launch::async, [&] { return build(left, lctx); });
      r = build(right, rctx);
      l = pending.get();
      l = append_subtree(ctx, left_nodes, l);
      r = append_subtree(ctx, right_nodes, r);
      for (const Context* sub : {&lctx, &rctx}) {
        ctx.leaf_count += sub->leaf_count;
        ctx.max_depth = std::max(ctx.max_depth, sub->max_depth);
      }
    } else {
      l = build(left, ctx);
      r = build(right, ctx);
    }
    const uint32_t n = static_cast<uint32_t>(ctx.nodes.size());
    ctx.nodes.push_back(l);
    ctx.nodes.push_back(r);
    return {task.bounds, 0, n, n + 1};
  }

 private:
  struct Best {
    float cost = std::numeric_limits<float>::infinity();
    int axis = -1;
    float p = 0.0f;
  };

  static constexpr uint32_t kParallelMinimum = 1u << 14;

  static SahBvhNode leaf(const BuildTask& task, Context& ctx) {
    ++ctx.leaf_count;
    return {task.bounds, 1, task.start, task.count};
  }

  // Appends a subtree built into its own list (child indices local to it)
  // and returns its root record with indices made global.
  static SahBvhNode append_subtree(Context& ctx, const std::vector<SahBvhNode>& sub, SahBvhNode root) {
    const auto offset = static_cast<uint32_t>(ctx.nodes.size());
    auto relocate = [offset](SahBvhNode n) {
      if (n.kind == 0) n.first += offset, n.second += offset;
      return n;
    };
    for (const SahBvhNode& n : sub) ctx.nodes.push_back(relocate(n));
    return relocate(root);
  }

  // Running box of item boxes. The running bounds start infinite and
  // std::min / std::max keep their first operand against a NaN second one,
  // so a NaN never enters: the NaN-ignoring growth, without its branches.
  struct Grower {
    Vec3f lo{Aabb::kInf, Aabb::kInf, Aabb::kInf}, hi{-Aabb::kInf, -Aabb::kInf, -Aabb::kInf};
    void grow(const Item& it) {
      lo = {std::min(lo.x, it.lo.x), std::min(lo.y, it.lo.y), std::min(lo.z, it.lo.z)};
      hi = {std::max(hi.x, it.hi.x), std::max(hi.y, it.hi.y), std::max(hi.z, it.hi.z)};
    }
    float area() const { return Aabb{lo, 0.0f, hi, 0.0f}.surface_area(); }
  };

  // Prices every candidate of one axis: the midpoint p of neighbouring
  // distinct centres v[i-1] < v[i]. Its left side is the triangles whose
  // centre is below p: the first i in the usual case v[i-1] < p <= v[i],
  // else (p rounded onto v[i-1], or overflowed) found by search.
  void sweep(const Item* list, uint32_t c, int axis, float area, Best& best, Context& ctx) {
    Grower right;
    ctx.right_area[c] = 0.0f;
    for (uint32_t i = c; i-- > 0;) {
      right.grow(list[i]);
      ctx.right_area[i] = right.area();
    }
    const float ic = config_.intersection_cost, tc = config_.traversal_cost;
    Grower left;
    left.grow(list[0]);
    ctx.left_area[1] = left.area();
    float prev = list[0].key(axis);
    for (uint32_t i = 1; i < c; ++i) {
      const float v = list[i].key(axis);
      if (prev != v) {  // also true when either is NaN
        const float p = (v + prev) * 0.5f;
        uint32_t k = i;
        float left_area = ctx.left_area[i];
        if (!(prev < p && p <= v)) {  // a NaN p finds nothing below it
          uint32_t lo = 0, hi = c;
          while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (list[mid].key(axis) < p) lo = mid + 1;
            else hi = mid;
          }
          k = lo;
          left_area = k <= i ? ctx.left_area[k] : prefix_area(list, k);  // beyond i only when p overflowed
        }
        if (k > 0 && k < c) {
          const float cost = (static_cast<float>(k) * left_area / area +
                              static_cast<float>(c - k) * ctx.right_area[k] / area) *
                                 ic +
                             tc;
          if (best.cost > cost) best = {cost, axis, p};
        }
      }
      left.grow(list[i]);
      ctx.left_area[i + 1] = left.area();
      prev = v;
    }
  }

  // Area of the box of the first k items (the rare overflow case).
  static float prefix_area(const Item* list, uint32_t k) {
    Grower g;
    for (uint32_t i = 0; i < k; ++i) g.grow(list[i]);
    return g.area();
  }

  // Moves the left triangles of a run to its front, keeping both sides sorted.
  void stable_split(Item* list, uint32_t c, Context& ctx) {
    uint32_t l = 0, r = 0;
    for (uint32_t i = 0; i < c; ++i) {
      if (is_left_[list[i].tri]) list[l++] = list[i];
      else ctx.scratch[r++] = list[i];
    }
    std::copy(ctx.scratch.begin(), ctx.scratch.begin() + r, list + l);
  }

  std::vector<uint32_t>& tri_;
  const SahBuildConfig& config_;
  uint32_t base_;
  uint32_t parallel_depth_ = 0;  // tasks above this depth split across threads
  std::vector<Vec3f> centre_;    // by position in the triangle-number list
  std::vector<Item> items_[3];
  std::vector<uint8_t> is_left_;  // by triangle number; subtrees touch disjoint entries
};

}  // namespace

SahBvhNode build_bvh_sah(std::span<const Aabb> boxes, std::vector<uint32_t>& tri_indices,
                         std::vector<SahBvhNode>& nodes, const BuildTask& task, const SahBuildConfig& config,
                         BvhBuildStats& stats) {
  SahBuilder builder(boxes, tri_indices, config, task);
  SahBuilder::Context ctx{nodes};
  const SahBvhNode root = builder.build(task, ctx);
  stats.leaf_count += ctx.leaf_count;
  stats.max_depth = std::max(stats.max_depth, ctx.max_depth);
  return root;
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
