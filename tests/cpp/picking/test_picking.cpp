// Selection toggling, pick layers from a CPU BVH, and layer replacement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "picking/unified.hpp"

using namespace mervane;

namespace {

using Ids = std::unordered_set<uint32_t>;

// One select_feature call: the id and whether the click is additive.
struct Click {
  uint32_t id;
  bool additive;
};

// Applies the clicks to a fresh UnifiedPicking and returns the ids of the primary set; at throws
// if that set is absent.
Ids select_all(bool multi_select, std::initializer_list<Click> clicks) {
  UnifiedPicking picking;
  picking.selection.multi_select = multi_select;
  for (const Click& c : clicks) select_feature(picking, c.id, c.additive);
  return picking.selection.sets.at("primary").ids;
}

// Two triangles side by side; vertex feature ids 7 (first triangle) and 9.
const std::vector<Vec3f> kPositions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}};
// Indices into kPositions: one triangle from x 0 to 1, the other from x 2 to 3.
const std::vector<std::array<uint32_t, 3>> kTriangles{{0, 1, 2}, {3, 4, 5}};

}  // namespace

// The node layout the GPU buffers assume: two 3-float boxes in 16-byte slots, then leaf, first and
// second as 4-byte fields, 48 bytes in all; the checks run at compile time, so the body only
// records success.
TEST(PickNode, HasTheGpuLayout) {
  static_assert(sizeof(PickNode) == 48);
  static_assert(offsetof(PickNode, aabb_min) == 0);
  static_assert(offsetof(PickNode, aabb_max) == 16);
  static_assert(offsetof(PickNode, leaf) == 32);
  static_assert(offsetof(PickNode, first) == 36);
  static_assert(offsetof(PickNode, second) == 40);
  SUCCEED();
}

TEST(SelectFeature, ReplacesOrTogglesByMode) {
  struct Case {
    bool multi_select;
    std::initializer_list<Click> clicks;
    Ids expected;
  } cases[] = {
      {false, {{5, false}, {6, true}}, {6}},            // additive does not accumulate
      {true, {{5, false}, {6, true}, {5, true}}, {6}},  // toggled out again
      {true, {{5, false}, {6, true}}, {5, 6}},
      {true, {{0, true}}, {0}},                         // a toggle may insert 0
      {true, {{5, true}, {6, true}, {7, false}}, {7}},  // plain replaces
      {false, {{5, false}, {0, false}}, {}},            // 0 empties
      {false, {{0, false}}, {}},
  };
  // Without multi_select an additive click replaces; with it, an additive click toggles the id, 0
  // included; a plain click replaces the set, and a plain click on 0 empties it.
  for (const Case& c : cases) EXPECT_EQ(select_all(c.multi_select, c.clicks), c.expected);
}

TEST(SelectFeature, DoesNothingWithoutASetForTheCurrentLayer) {
  UnifiedPicking picking;
  // A fresh UnifiedPicking starts on layer primary with one visible set of that name.
  EXPECT_EQ(picking.selection.current_layer, "primary");
  const SelectionSet& primary = picking.selection.sets.at("primary");
  EXPECT_EQ(primary.name, "primary");
  EXPECT_EQ(primary.style.color, (std::array<float, 4>{1.0f, 0.8f, 0.0f, 0.5f}));
  EXPECT_TRUE(primary.visible);
  select_feature(picking, 3, false);
  // With current_layer naming a layer that has no set, selections, 0 included, change nothing and
  // create no set.
  picking.selection.current_layer = "roads";
  select_feature(picking, 4, false);
  select_feature(picking, 0, false);
  ASSERT_EQ(picking.selection.sets.size(), 1u);
  EXPECT_EQ(primary.ids, Ids{3});
  // With no sets at all, selecting still creates none.
  picking.selection.sets.clear();
  select_feature(picking, 4, false);
  EXPECT_TRUE(picking.selection.sets.empty());
}

TEST(BuildPickLayer, ConvertsNodesAndOrdersTrianglesLikeTheBvh) {
  auto bvh = accel::build_bvh_cpu(kPositions, kTriangles);
  ASSERT_TRUE(bvh) << bvh.error();
  const std::vector<float> ids{7, 7, 7, 9, 9, 9};
  // Builds layer 42 named parcels from the CPU BVH, with per-vertex feature ids 7 for the first
  // triangle and 9 for the second.
  const PickLayer layer = build_pick_layer(kPositions, kTriangles, ids, 42, "parcels", *bvh);
  EXPECT_EQ(layer.name, "parcels");
  EXPECT_EQ(layer.layer_id, 42u);
  ASSERT_EQ(layer.nodes.size(), bvh->nodes.size());
  for (size_t i = 0; i < layer.nodes.size(); ++i) {
    // Node i mirrors BVH node i: bounds copied, leaf is bit 0 of flags, first and second are the
    // left and right links, padding zero.
    const accel::CpuBvhNode& n = bvh->nodes[i];
    const PickNode& p = layer.nodes[i];
    EXPECT_EQ(p.aabb_min, (std::array<float, 3>{n.aabb_min.x, n.aabb_min.y, n.aabb_min.z}));
    EXPECT_EQ(p.aabb_max, (std::array<float, 3>{n.aabb_max.x, n.aabb_max.y, n.aabb_max.z}));
    EXPECT_EQ(p.leaf, n.flags & 1u);
    EXPECT_EQ(p.first, n.left);
    EXPECT_EQ(p.second, n.right);
    EXPECT_EQ(p.pad0 | p.pad1 | p.pad2, 0u);
  }
  ASSERT_EQ(layer.triangles.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Layer triangle i is the input triangle at BVH slot i, so both its vertices and its feature
    // id follow tri_indices.
    const uint32_t t = bvh->tri_indices[i];
    EXPECT_EQ(layer.triangles[i][1][0], kPositions[kTriangles[t][1]].x);
    EXPECT_EQ(layer.feature_ids[i], t == 0 ? 7u : 9u);
  }
  // Building does not touch the GPU: no buffers, not uploaded, and bounds left empty with min +inf
  // and max -inf.
  EXPECT_FALSE(layer.node_buffer || layer.triangle_buffer || layer.feature_id_buffer);
  EXPECT_FALSE(layer.uploaded);
  EXPECT_EQ(layer.bounds.min.x, INFINITY);
  EXPECT_EQ(layer.bounds.max.x, -INFINITY);
}

TEST(BuildPickLayer, SaturatesFeatureIdsAndFallsBackToTheLayerId) {
  struct Case {
    float id;
    uint32_t expected;
  } cases[] = {{-3.0f, 0}, {5e9f, 4294967295u}, {NAN, 0}, {12.9f, 12}, {INFINITY, 4294967295u}};
  const std::vector<std::array<uint32_t, 3>> one{{0, 1, 2}};
  auto bvh = accel::build_bvh_cpu(kPositions, one);
  ASSERT_TRUE(bvh);
  // The triangle's first vertex supplies a float id converted to uint32 with saturation: negatives
  // and NaN give 0, 5e9 and infinity give 4294967295, and 12.9 truncates to 12.
  for (const Case& c : cases) {
    const std::vector<float> ids{c.id, 1, 1};
    EXPECT_EQ(build_pick_layer(kPositions, one, ids, 42, "l", *bvh).feature_ids.at(0), c.expected) << c.id;
  }
  // The first vertex has no feature id: the layer id.
  EXPECT_EQ(build_pick_layer(kPositions, one, {}, 42, "l", *bvh).feature_ids.at(0), 42u);

  // Triangles the BVH refers to that do not resolve: zeros and the layer id.
  const std::vector<std::array<uint32_t, 3>> bad{{0, 1, 99}};
  // The BVH refers to triangle 0, whose vertex 99 is out of range: the layer gets an all-zero
  // triangle and falls back to the layer id.
  const PickLayer layer = build_pick_layer(kPositions, bad, std::vector<float>(6, 5.0f), 42, "l", *bvh);
  EXPECT_EQ(layer.triangles.at(0), PickTriangle{});
  EXPECT_EQ(layer.feature_ids.at(0), 42u);
  // With no triangles the layer still has one entry, as it follows the BVH, and that entry takes
  // the layer id.
  const PickLayer none = build_pick_layer(kPositions, {}, std::vector<float>(6, 5.0f), 42, "l", *bvh);
  EXPECT_EQ(none.feature_ids.at(0), 42u);
}

// GPU fixture that counts the buffers the wgpu instance still holds for the user, read from its
// global report.
class PickLayers : public gpu_test::GpuTest {
 protected:
  size_t buffers_held() {
    WGPUGlobalReport report{};
    wgpuGenerateReport(ctx_->instance.get(), &report);
    return report.hub.buffers.numKeptFromUser;
  }
};

TEST_F(PickLayers, RegisteringUnderAnExistingIdReleasesTheOldLayer) {
  auto bvh = accel::build_bvh_cpu(kPositions, kTriangles);
  ASSERT_TRUE(bvh);
  // Count before any pick buffers exist, so the checks below are relative.
  const size_t before = buffers_held();
  PickLayer first = build_pick_layer(kPositions, kTriangles, {}, 7, "first", *bvh);
  // Gives the first layer three 256-byte storage buffers so that their release can be seen in the
  // count.
  for (gpu::Buffer* b : {&first.node_buffer, &first.triangle_buffer, &first.feature_id_buffer}) {
    auto made = gpu::create_buffer(device(), "pick-test", 256, WGPUBufferUsage_Storage);
    ASSERT_TRUE(made) << made.error().message;
    *b = std::move(made).value();
  }
  UnifiedPicking picking;
  register_pick_layer(picking, std::move(first));
  // Registering moves the layer in; its three buffers are still held.
  EXPECT_EQ(buffers_held(), before + 3);

  // Same layer id 7: the new layer replaces the old one, and the count returning to its start
  // shows the old buffers were released.
  register_pick_layer(picking, build_pick_layer(kPositions, kTriangles, {}, 7, "second", *bvh));
  ASSERT_EQ(picking.layers.size(), 1u);
  EXPECT_EQ(picking.layers.at(7).name, "second");
  EXPECT_EQ(buffers_held(), before);

  // A different id adds a second entry.
  register_pick_layer(picking, build_pick_layer(kPositions, kTriangles, {}, 8, "other", *bvh));
  EXPECT_EQ(picking.layers.size(), 2u);
}
