// Mosaic slot bookkeeping, row padding, height texels and page-table records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "terrain/stream/mosaic_slots.hpp"
#include "terrain/stream/page_table.hpp"
#include "util/half.hpp"

namespace mervane::terrain {
namespace {

// Five tiles at lod 2: A to D exactly fill the 2x2 mosaic of filled_2x2, and E is the extra tile
// that forces an eviction.
const TileId A{2, 0, 0}, B{2, 1, 0}, C{2, 2, 0}, D{2, 3, 0}, E{2, 0, 1};

// Assigns A, B, C, D in that order, so the LRU queue runs from A, the oldest, to D.
MosaicSlots filled_2x2() {
  MosaicSlots m{.tile_px = 4, .tiles_x = 2, .tiles_y = 2};
  for (const TileId& t : {A, B, C, D}) EXPECT_TRUE(assign_slot(m, t, MosaicKind::Height));
  return m;
}

TEST(MosaicSlots, FreeSlotsFillRowsFirstThenTheLeastRecentlyUsedIsEvicted) {
  MosaicSlots m = filled_2x2();
  EXPECT_EQ(m.slots.at(A), (Slot{0, 0}));
  EXPECT_EQ(m.slots.at(B), (Slot{1, 0}));
  EXPECT_EQ(m.slots.at(C), (Slot{0, 1}));
  EXPECT_EQ(m.slots.at(D), (Slot{1, 1}));
  // With no free slot left, E takes the slot of A, the front of the queue; A loses its entry and E
  // joins at the back.
  EXPECT_EQ(assign_slot(m, E, MosaicKind::Height).value(), (Slot{0, 0}));
  EXPECT_FALSE(m.slots.count(A));
  EXPECT_EQ(std::vector<TileId>(m.lru.begin(), m.lru.end()), (std::vector<TileId>{B, C, D, E}));
  // A resident tile keeps its slot and its place in the queue.
  EXPECT_EQ(assign_slot(m, C, MosaicKind::Height).value(), (Slot{0, 1}));
  EXPECT_EQ(m.lru.back(), E);
}

TEST(MosaicSlots, TouchingSparesATileFromEviction) {
  MosaicSlots m = filled_2x2();
  // Moving A to the back leaves B at the front, so B is the tile that E evicts.
  touch_slot(m, A);
  EXPECT_EQ(assign_slot(m, E, MosaicKind::Height).value(), (Slot{1, 0}));  // B's
  EXPECT_FALSE(m.slots.count(B));
  touch_slot(m, TileId{7, 7, 7});  // appended even when absent
  EXPECT_EQ(m.lru.back(), (TileId{7, 7, 7}));
}

TEST(MosaicSlots, FixedLodPlacesTilesByIdAndRecordsNothing) {
  // With fixed_lod set, a tile's slot is its own x and y, and no bookkeeping is kept; the id's lod
  // must equal fixed_lod and x must stay below tiles_x, so x = 8 in an 8-wide mosaic is refused.
  MosaicSlots m{.tile_px = 4, .tiles_x = 8, .tiles_y = 4, .fixed_lod = 3};
  EXPECT_EQ(assign_slot(m, {3, 5, 2}, MosaicKind::Height).value(), (Slot{5, 2}));
  EXPECT_TRUE(m.slots.empty() && m.lru.empty());
  EXPECT_EQ(assign_slot(m, {2, 0, 0}, MosaicKind::Height).error(), "fixed_lod=3 mismatch for tile id.lod=2");
  EXPECT_EQ(assign_slot(m, {3, 8, 0}, MosaicKind::Height).error(), "tile id out of mosaic bounds");
}

TEST(MosaicSlots, EvictionFallbacksAndTheirMessages) {
  // A mosaic with no columns has no free slot; with an empty queue the call fails at once, while a
  // queued tile that holds no slot is popped and a different message is returned.
  MosaicSlots empty{.tile_px = 4, .tiles_x = 0, .tiles_y = 3};
  EXPECT_EQ(assign_slot(empty, A, MosaicKind::Height).error(), "No slots and empty LRU");
  MosaicSlots stale{.tile_px = 4, .tiles_x = 0, .tiles_y = 3};
  stale.lru.push_back(B);
  EXPECT_EQ(assign_slot(stale, A, MosaicKind::Overlay).error(), "No slots to evict");
  EXPECT_TRUE(stale.lru.empty());
}

TEST(MosaicSlots, SizesAreCheckedAgainstTheTextureLimit) {
  // 64 x 32 = 2048 is the largest product accepted here; 64 x 33 = 2112 and a 2049-pixel tile are
  // refused, and so is 0x80000000 x 2, whose 32-bit product wraps to 0.
  EXPECT_TRUE(check_mosaic_size(64, 32, 1));
  struct Case {
    uint32_t px, x, y;
  } refused[] = {{0, 1, 1}, {64, 0, 4}, {64, 4, 0}, {64, 33, 1}, {2049, 1, 1}, {0x80000000u, 2, 2}};
  for (const Case& c : refused)
    EXPECT_EQ(check_mosaic_size(c.px, c.x, c.y).error(),
              "tile_px, tiles_x and tiles_y must be at least 1 and tile_px x tiles at most 2048, got " +
                  std::to_string(c.px) + ", " + std::to_string(c.x) + "x" + std::to_string(c.y));
}

TEST(CopyRowsChunked, PadsEachRowWithZeros) {
  std::vector<uint8_t> src(400 * 3);
  // Values run 1 to 251 and are never 0, so a shifted or dropped byte cannot pass for padding.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(1 + i % 251);
  const std::vector<uint8_t> out = copy_rows_chunked(src, 400, 512, 3);
  ASSERT_EQ(out.size(), 512u * 3);
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(0, std::memcmp(out.data() + r * 512, src.data() + r * 400, 400));
    for (size_t k = 400; k < 512; ++k) ASSERT_EQ(out[r * 512 + k], 0) << r << " " << k;
  }
  // Equal sizes: the whole rows the source holds, the rest zero.
  const std::vector<uint8_t> same = copy_rows_chunked(std::span(src).first(600), 256, 256, 3);
  // Only two whole 256-byte rows fit in 600 bytes; the 88 leftover bytes are not copied, so the
  // third row starts with zero.
  EXPECT_EQ(0, std::memcmp(same.data(), src.data(), 512));
  EXPECT_EQ(same[512], 0);
}

// With the half flag each float becomes a 16-bit half followed by a zero half. 65520 rounds up to
// infinity; 1 + 1/2048 is halfway between 0x3C00 and 0x3C01 and goes to the even 0x3C00, and 1 +
// 3/2048 goes to 0x3C02; 2^-24 is the smallest subnormal, 0x0001.
TEST(HeightTexels, HalfPairsRoundToNearestEvenAndKeepInfinityAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    uint16_t bits;
  } cases[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0x0000}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},
               {1e9f, 0x7C00}, {-1e9f, 0xFC00}, {1.0f + 1.0f / 2048, 0x3C00}, {1.0f + 3.0f / 2048, 0x3C02},
               {5.9604645e-8f, 0x0001}};
  for (const Case& c : cases) {
    const float v = c.value;
    const std::vector<uint8_t> t = height_texels(std::span(&v, 1), true);
    uint16_t pair[2];
    std::memcpy(pair, t.data(), 4);
    EXPECT_EQ(pair[0], c.bits) << c.value;
    EXPECT_EQ(pair[1], 0);
  }
  // For NaN only the class is checked: all exponent bits set and a nonzero mantissa.
  const uint16_t h = float_to_half_ieee(nan);
  EXPECT_EQ(h & 0x7C00, 0x7C00);
  EXPECT_NE(h & 0x03FF, 0);
  const float f = 3.25f;
  const std::vector<uint8_t> raw = height_texels(std::span(&f, 1), false);
  EXPECT_EQ(0, std::memcmp(raw.data(), &f, 4));
}

TEST(PageTableRecords, ResidentTilesThenZerosUpToTheCapacity) {
  // Resident tiles come first in no fixed order, hence the sort; {1, 2} in a 4-wide mosaic gives 2
  // x 4 + 1 = 9. Zero records fill up to the capacity, and a capacity of 1 keeps a single record
  // though two tiles are resident.
  MosaicSlots m{.tile_px = 4, .tiles_x = 4, .tiles_y = 4};
  m.slots = {{A, {0, 0}}, {B, {1, 2}}};
  const std::vector<PageTableEntry> r = page_table_records(m, 4);
  ASSERT_EQ(r.size(), 4u);
  std::vector<uint32_t> slots = {r[0].slot, r[1].slot};
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<uint32_t>{0, 9}));
  for (const PageTableEntry& e : {r[2], r[3]}) EXPECT_EQ(e.lod | e.x | e.y | e.sx | e.sy | e.slot, 0u);
  EXPECT_EQ(page_table_records(m, 1).size(), 1u);
}

}  // namespace
}  // namespace mervane::terrain
