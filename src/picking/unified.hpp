#pragma once
// The viewer's picking state: the selection and the pickable layers (the
// triangles of one vector overlay with a BVH for ray picking), keyed by
// layer id. Owned by the viewer and used on its event-loop thread only.
//
//   auto bvh = accel::build_bvh_cpu(positions, triangles);
//   if (bvh) register_pick_layer(picking, build_pick_layer(positions, triangles, feature_ids,
//                                                          overlay_id, name, *bvh));
//   select_feature(picking, hit_feature_id, additive);
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "accel/aabb.hpp"
#include "accel/bvh_median.hpp"
#include "gpu/handle.hpp"
#include "picking/records.hpp"
#include "picking/selection.hpp"

namespace mervane {

// 48 bytes, a GPU-friendly BVH node.
struct PickNode {
  std::array<float, 3> aabb_min{};
  uint32_t pad0 = 0;
  std::array<float, 3> aabb_max{};
  uint32_t pad1 = 0;
  uint32_t leaf = 0;   // 1 = leaf
  uint32_t first = 0;  // leaf: start of its triangle run; internal: left child
  uint32_t second = 0; // leaf: triangle count; internal: right child
  uint32_t pad2 = 0;
};
static_assert(sizeof(PickNode) == 48);

using PickTriangle = std::array<std::array<float, 3>, 3>;
static_assert(sizeof(PickTriangle) == 36);

struct PickLayer {
  std::string name;
  std::vector<PickNode> nodes;
  std::vector<PickTriangle> triangles;  // in the BVH's triangle order
  std::vector<uint32_t> feature_ids;    // one per triangle
  gpu::Buffer node_buffer;
  gpu::Buffer triangle_buffer;
  gpu::Buffer feature_id_buffer;
  accel::Aabb bounds;  // empty until filled
  uint32_t layer_id = 0;
  bool uploaded = false;
};

// A layer from an overlay's vertices and triangles and the BVH built over
// them. Triangles come in the BVH's triangle order; one whose triangle or
// vertex index is out of range is all zeros with the layer id as feature
// id. Otherwise the feature id is the triangle's first vertex's value in
// `vertex_feature_ids`, cast to u32 with saturation (negative and NaN give 0),
// or the layer id when that vertex has none.
PickLayer build_pick_layer(std::span<const Vec3f> positions, std::span<const std::array<uint32_t, 3>> triangles,
                           std::span<const float> vertex_feature_ids, uint32_t layer_id, std::string name,
                           const accel::CpuBvh& bvh);

struct UnifiedPicking {
  SelectionManager selection;
  std::unordered_map<uint32_t, PickLayer> layers;
  // Attributes of a feature, keyed by (layer id, feature id).
  std::map<std::pair<uint32_t, uint32_t>, std::map<std::string, std::string>> feature_attributes;
  float max_pick_distance = 10000.0f;  // the nearest-hit distance a ray query starts from
  uint32_t stack_capacity = 32;        // initial traversal stack capacity
  bool ray_picking_enabled = false;    // the viewer's click skips the ray query while off
  bool lasso_mode = false;
};

// The ray query over every layer with nodes and triangles: each layer's
// nearest hit (Moller-Trumbore, nearer than max_pick_distance) with a
// non-zero feature id gives one result. `origin` and the unit `direction`
// are in the layers' space.
std::vector<RichPickResult> query_pick_layers(const UnifiedPicking& picking, const std::array<float, 3>& origin,
                                              const std::array<float, 3>& direction);

// Moves the layer in under its layer id, dropping a layer already there.
void register_pick_layer(UnifiedPicking& picking, PickLayer layer);

// Drops the layer stored under `layer_id`; false when there is none.
bool unregister_pick_layer(UnifiedPicking& picking, uint32_t layer_id);

// Updates the current layer's set: with additive and multi-select on, the
// id is toggled; otherwise the set becomes {id}, or empty for id 0. Nothing
// happens when the current layer has no set.
void select_feature(UnifiedPicking& picking, uint32_t id, bool additive);

}  // namespace mervane
