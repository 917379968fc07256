/*
 * Turns an overlay's mesh and its CPU BVH into a flat pick layer, stores layers in UnifiedPicking
 * by id, and edits the current selection set. Nodes and triangles are copied in the BVH's own
 * order, so a leaf's first and second index straight into the layer's triangle and feature id
 * vectors.
 */
#include "picking/unified.hpp"

#include <utility>

#include "util/saturate.hpp"

namespace mervane {

PickLayer build_pick_layer(std::span<const Vec3f> positions, std::span<const std::array<uint32_t, 3>> triangles,
                           std::span<const float> vertex_feature_ids, uint32_t layer_id, std::string name,
                           const accel::CpuBvh& bvh) {
  PickLayer layer;
  layer.name = std::move(name);
  layer.layer_id = layer_id;
  layer.nodes.reserve(bvh.nodes.size());
  for (const accel::CpuBvhNode& n : bvh.nodes) {
    PickNode p;
    p.aabb_min = {n.aabb_min.x, n.aabb_min.y, n.aabb_min.z};
    p.aabb_max = {n.aabb_max.x, n.aabb_max.y, n.aabb_max.z};
    // Bit 0 of the BVH flags marks a leaf, and all other flag bits are dropped.
    p.leaf = n.flags & 1u;
    p.first = n.left;
    p.second = n.right;
    layer.nodes.push_back(p);
  }
  layer.triangles.reserve(bvh.tri_indices.size());
  layer.feature_ids.reserve(bvh.tri_indices.size());
  for (uint32_t t : bvh.tri_indices) {
    PickTriangle tri{};
    // Starts as the layer id. For example, in layer 7 a triangle naming vertex 900 of 500
    // positions gets zero corners and feature id 7.
    uint32_t feature = layer_id;
    // The BVH's triangle index and all three vertex indices are range-checked before any span is
    // read.
    bool resolved = t < triangles.size();
    if (resolved)
      for (uint32_t v : triangles[t]) resolved = resolved && v < positions.size();
    if (resolved) {
      for (int c = 0; c < 3; ++c) {
        const Vec3f& p = positions[triangles[t][c]];
        tri[c] = {p.x, p.y, p.z};
      }
      const uint32_t first = triangles[t][0];
      // Casting with saturation, a value of -2.5 gives 0.
      if (first < vertex_feature_ids.size()) feature = saturating_cast<uint32_t>(vertex_feature_ids[first]);
    }
    layer.triangles.push_back(tri);
    layer.feature_ids.push_back(feature);
  }
  return layer;
}

void register_pick_layer(UnifiedPicking& picking, PickLayer layer) {
  const uint32_t key = layer.layer_id;
  picking.layers.insert_or_assign(key, std::move(layer));
}

bool unregister_pick_layer(UnifiedPicking& picking, uint32_t layer_id) {
  return picking.layers.erase(layer_id) > 0;
}

void select_feature(UnifiedPicking& picking, uint32_t id, bool additive) {
  SelectionManager& s = picking.selection;
  auto it = s.sets.find(s.current_layer);
  if (it == s.sets.end()) return;
  std::unordered_set<uint32_t>& ids = it->second.ids;
  if (additive && s.multi_select) {
    // erase returns 0 when the id is absent, so a present id is removed and an absent one is
    // added.
    if (!ids.erase(id)) ids.insert(id);
    return;
  }
  ids.clear();
  if (id != 0) ids.insert(id);
}

}  // namespace mervane
