// The ray query of UnifiedPicking over its layers' BVHs.
#include <cmath>
#include <optional>

#include "picking/unified.hpp"

namespace mervane {

namespace {

using V3 = std::array<float, 3>;

// Helpers for the ray-triangle test: difference, cross product and dot product of 3-vectors.
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the ray meets the box at a parameter below `best`.
bool ray_hits_box(const V3& o, const V3& d, const PickNode& n, float best) {
  // Slab test: the ray's parameter range is narrowed axis by axis, starting unbounded.
  float t_min = -INFINITY, t_max = INFINITY;
  for (int a = 0; a < 3; ++a) {
    // On an axis where the ray is nearly parallel, it can only meet the box if its origin already
    // lies between that axis's bounds.
    if (std::fabs(d[a]) < 1e-10f) {
      if (o[a] < n.aabb_min[a] || o[a] > n.aabb_max[a]) return false;
      continue;
    }
    float inv = 1.0f / d[a];
    float t0 = (n.aabb_min[a] - o[a]) * inv, t1 = (n.aabb_max[a] - o[a]) * inv;
    if (t0 > t1) std::swap(t0, t1);
    t_min = std::max(t_min, t0);
    t_max = std::min(t_max, t1);
    if (t_min > t_max) return false;
  }
  // t_max >= 0 drops boxes wholly behind the origin. An origin inside the box gives a negative
  // t_min, which still passes.
  return t_max >= 0.0f && t_min < best;
}

// Returns the hit parameter t, measured in lengths of d. u and v are the barycentric coordinates.
std::optional<float> moller_trumbore(const V3& o, const V3& d, const PickTriangle& tri) {
  V3 e1 = sub(tri[1], tri[0]), e2 = sub(tri[2], tri[0]);
  V3 p = cross(d, e2);
  float det = dot(e1, p);
  // A determinant near zero means the ray runs along the triangle's plane. Its sign is not tested,
  // so both windings are hit.
  if (std::fabs(det) < 1e-7f) return std::nullopt;
  float inv = 1.0f / det;
  V3 s = sub(o, tri[0]);
  float u = dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return std::nullopt;
  V3 q = cross(s, e1);
  float v = dot(d, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return std::nullopt;
  float t = dot(e2, q) * inv;
  // Written negated so that a NaN t is rejected too.
  if (!(t > 1e-7f)) return std::nullopt;
  return t;
}

}  // namespace

// Each layer yields at most one result: the nearest triangle hit closer than max_pick_distance
// whose feature id is nonzero.
std::vector<RichPickResult> query_pick_layers(const UnifiedPicking& picking, const V3& origin, const V3& direction) {
  std::vector<RichPickResult> results;
  std::vector<uint32_t> stack;
  stack.reserve(picking.stack_capacity);
  for (const auto& [layer_id, layer] : picking.layers) {
    if (layer.nodes.empty() || layer.triangles.empty()) continue;
    float best = picking.max_pick_distance;
    std::optional<size_t> hit;
    // Traversal starts from node 0.
    stack.assign(1, 0);
    while (!stack.empty()) {
      uint32_t index = stack.back();
      stack.pop_back();
      // Child indices past the node list are skipped.
      if (index >= layer.nodes.size()) continue;
      const PickNode& node = layer.nodes[index];
      if (!ray_hits_box(origin, direction, node, best)) continue;
      // In an inner node, first and second are child indices. In a leaf, they are the first
      // triangle and the count.
      if (!node.leaf) {
        stack.push_back(node.first);
        stack.push_back(node.second);
        continue;
      }
      // The sum is done in 64 bits and capped at the triangle count, so a leaf's range never reads
      // past the list.
      const uint64_t end = std::min<uint64_t>(uint64_t{node.first} + node.second, layer.triangles.size());
      for (uint64_t i = node.first; i < end; ++i)
        if (auto t = moller_trumbore(origin, direction, layer.triangles[i]); t && *t < best) {
          best = *t;
          hit = static_cast<size_t>(i);
        }
    }
    // The hit triangle's index selects its feature id. A missing id, or id 0, gives this layer no
    // result.
    if (!hit || *hit >= layer.feature_ids.size() || layer.feature_ids[*hit] == 0) continue;
    RichPickResult r;
    r.layer_name = layer.name;
    r.feature_id = layer.feature_ids[*hit];
    r.world_pos = {origin[0] + best * direction[0], origin[1] + best * direction[1], origin[2] + best * direction[2]};
    r.hit_distance = best;
    // Attributes are keyed by layer id and feature id. If none are stored, they stay empty.
    if (auto it = picking.feature_attributes.find({layer_id, r.feature_id}); it != picking.feature_attributes.end())
      r.attributes = it->second;
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace mervane
