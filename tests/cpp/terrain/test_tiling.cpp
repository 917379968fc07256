// Tile cache recency and accounting, the windowed per-level listing against a
// full scan, and synthetic tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/memory_tracker.hpp"
#include "terrain/tiling/tiling_system.hpp"

namespace mervane::terrain {
namespace {

// Builds a tile at lod 1, column x, row 0, with 2×2 samples. The cache accounts the given byte
// count, not the size of the sample storage.
TileData tile(uint32_t x, uint64_t bytes = 16) { return {{1, x, 0}, 2, 2, std::vector<float>(4, 0.0f), bytes}; }

// Recency lists the least recently used tile first.
std::vector<uint32_t> xs(const TileCache& c) {
  std::vector<uint32_t> out;
  for (const TileId& id : c.recency()) out.push_back(id.x);
  return out;
}

TEST(TileCache, EvictsTheLeastRecentlyUsedAndGetRefreshes) {
  TileCache c(4);
  // With capacity 4, the fifth insert evicts tile 0.
  for (uint32_t x : {0u, 1u, 2u, 3u, 4u}) ASSERT_TRUE(c.insert(tile(x)));
  EXPECT_EQ(xs(c), (std::vector<uint32_t>{1, 2, 3, 4}));
  // The hit on tile 1 makes it most recent, so inserting 5 evicts tile 2 and leaves 3, 4, 1, 5.
  ASSERT_NE(c.get({1, 1, 0}), nullptr);
  EXPECT_EQ(c.get({1, 9, 0}), nullptr);
  EXPECT_TRUE(c.contains({1, 2, 0}));  // no refresh
  ASSERT_TRUE(c.insert(tile(5)));
  EXPECT_EQ(xs(c), (std::vector<uint32_t>{3, 4, 1, 5}));
  // Four tiles of 16 bytes each.
  EXPECT_EQ(c.memory_usage_bytes(), 64u);
}

TEST(TileCache, ReinsertReplacesAndCapacityZeroKeepsOne) {
  const MemoryMetrics before = global_memory_tracker().metrics();
  {
    TileCache c(3);
    ASSERT_TRUE(c.insert(tile(0, 100)));
    ASSERT_TRUE(c.insert(tile(1, 100)));
    // Reinserting tile 0 replaces its 100-byte entry with 40 bytes and makes it most recent. This
    // gives 100 + 40 = 140 bytes in two tracked buffers.
    ASSERT_TRUE(c.insert(tile(0, 40)));
    EXPECT_EQ(xs(c), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(c.memory_usage_bytes(), 140u);
    EXPECT_EQ(c.get({1, 0, 0})->size_bytes, 40u);
    EXPECT_EQ(global_memory_tracker().metrics().host_visible_bytes, before.host_visible_bytes + 140);
    EXPECT_EQ(global_memory_tracker().metrics().buffer_count, before.buffer_count + 2);

    // A capacity of 0 still keeps the newest tile.
    TileCache one(0);
    ASSERT_TRUE(one.insert(tile(7)));
    ASSERT_TRUE(one.insert(tile(8)));
    EXPECT_EQ(xs(one), (std::vector<uint32_t>{8}));
  }
  // Destroying both caches must return the global tracker to its earlier counts.
  const MemoryMetrics after = global_memory_tracker().metrics();
  EXPECT_EQ(after.buffer_count, before.buffer_count);
  EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
}

TEST(TileCache, BudgetIsCheckedBeforeEvictionAndAcceptsExactlyTheLimit) {
  GlobalMemoryTracker& t = global_memory_tracker();
  TileCache c(1);
  ASSERT_TRUE(c.insert(tile(0, 64)));
  // This is the free budget once tile 0 is held. Reserving all but 32 bytes of it puts the next
  // insert right at the limit.
  const uint64_t room = t.limit_bytes() - t.metrics().host_visible_bytes;
  ASSERT_TRUE(t.reserve_buffer(room - 32));  // 32 bytes left
  auto refused = c.insert(tile(1, 33));      // evicting tile 0 would have made room
  // The budget check runs before eviction, so 33 bytes are refused even though dropping tile 0
  // would free 64. The cache is left unchanged.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Memory budget exceeded: current " + std::to_string(t.limit_bytes() - 32) +
                                 " bytes + requested 33 bytes would exceed limit of " +
                                 std::to_string(t.limit_bytes()) + " bytes");
  EXPECT_EQ(xs(c), (std::vector<uint32_t>{0}));
  EXPECT_EQ(c.memory_usage_bytes(), 64u);
  // 32 bytes reach the limit exactly and are accepted. Tile 0 is then evicted, leaving limit − 64
  // in use.
  ASSERT_TRUE(c.insert(tile(2, 32)));
  EXPECT_EQ(t.metrics().host_visible_bytes, t.limit_bytes() - 64);  // tile 0 released
  // Returns the reservation so the tracker gets back its original room.
  t.release_buffer(room - 32);
}

TEST(TilesAtLod, WindowedListingEqualsAFullScan) {
  struct Case {
    float x, z, far, min_x, min_y;
    uint32_t lod;
  };
  // The cases include a camera outside the grid, an offset origin, zero and negative far
  // distances, a camera very far away, and deep levels.
  const Case cases[] = {{500, 500, 1000, 0, 0, 3}, {-40, 1020, 60, 0, 0, 6},   {130, 870, 5, -20, 40, 8},
                        {0, 0, 0, 0, 0, 5},        {2000, 0, 900, 0, 0, 4},   {999.9f, 0.1f, 1.5f, 0, 0, 10},
                        {500, 500, -2000, 0, 0, 2}, {1e9f, 0, 1000, 0, 0, 12}};
  for (const Case& k : cases) {
    TilingGeometry g{k.min_x, k.min_y};
    // The arguments are position, view direction, a 45° field of view, aspect 1, near 0.1, and the
    // case's far distance.
    const TileCamera cam = make_tile_camera({k.x, 3.0f, k.z}, {0, 0, 1}, 45.0f, 1.0f, 0.1f, k.far);
    std::vector<TileId> full;
    const uint32_t n = 1u << k.lod;
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x) {
        const TileBox b = tile_box(g, {k.lod, x, y});
        // The reference keeps a tile when the far distance plus half its diagonal reaches the
        // tile's ground distance. It scans row by row, so the listing must come out in the same
        // order.
        if (cam.far + 0.5f * b.diagonal >= ground_distance(cam, b)) full.push_back({k.lod, x, y});
      }
    EXPECT_EQ(tiles_at_lod(g, cam, k.lod), full) << k.x << "," << k.z << " far " << k.far << " lod " << k.lod;
  }
}

TEST(TilesAtLod, DeepLevelsAndNaNReachNothingFar) {
  TilingGeometry g;
  // At lod 30, a camera millions of units away reaches no tile.
  EXPECT_TRUE(tiles_at_lod(g, make_tile_camera({5e6f, 0, 5e6f}, {0, 0, 1}), 30).empty());
  // A NaN position or a NaN far distance must give no tiles.
  EXPECT_TRUE(tiles_at_lod(g, make_tile_camera({NAN, 0, 0}, {0, 0, 1}), 3).empty());
  EXPECT_TRUE(tiles_at_lod(g, make_tile_camera({0, 0, 0}, {0, 0, 1}, 45, 1, 0.1f, NAN), 3).empty());
  const std::vector<TileId> near = tiles_at_lod(g, make_tile_camera({0.5f, 0, 0.5f}, {0, 0, 1}, 45, 1, 0.1f, 0.0f), 30);
  ASSERT_FALSE(near.empty());
  EXPECT_LT(near.size(), 64u);
  // Each listed column stays within 4 of column 536870.9.
  for (const TileId& id : near) EXPECT_NEAR(double(id.x), 536870.9, 4.0);
}

TEST(SyntheticTile, SamplesTheTileRectangleEdgesIncluded) {
  TilingSystem t({0, 0, 1, 1}, 4, 4);
  ASSERT_TRUE(load_synthetic_tile(t, {0, 0, 0}));
  const TileData* root = t.cache.get({0, 0, 0});
  ASSERT_NE(root, nullptr);
  // 64×64 samples of 4 bytes each give 4096 samples and 16384 bytes.
  EXPECT_EQ(root->samples.size(), 4096u);
  EXPECT_EQ(root->size_bytes, 16384u);
  EXPECT_FLOAT_EQ(root->samples[0], 10.0f);
  // Sample 63 ends the first row on the tile's far edge.
  EXPECT_NEAR(root->samples[63], 10 * std::sin(100.0f) + 10, 1e-3);
  ASSERT_TRUE(load_synthetic_tile(t, {1, 0, 0}));
  ASSERT_TRUE(load_synthetic_tile(t, {1, 1, 0}));
  const TileData* a = t.cache.get({1, 0, 0});
  const TileData* b = t.cache.get({1, 1, 0});
  // Column 63 of tile x = 0 and column 0 of tile x = 1 sample the same line, so they must agree
  // row by row.
  for (int j = 0; j < 64; ++j) EXPECT_EQ(a->samples[j * 64 + 63], b->samples[j * 64]) << j;  // shared edge
}

}  // namespace
}  // namespace mervane::terrain
