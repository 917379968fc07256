// Mosaics and the page table on the tiled renderer's own device.
#include <gtest/gtest.h>

#include "../gpu/compute_readback.hpp"
#include "core/gpu_context.hpp"
#include "gpu/bind_entries.hpp"
#include "terrain/spike/streaming.hpp"

namespace mervane::terrain {
namespace {

// Widens each uvec4 of the table to a float vec4. The bounds check drops the extra invocations
// when the row count is not a multiple of 64.
constexpr const char* kReadTable = R"(
@group(0) @binding(0) var<storage, read> table: array<vec4<u32>>;
@group(0) @binding(1) var<storage, read_write> out: array<vec4<f32>>;
@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x < arrayLength(&out)) { out[id.x] = vec4<f32>(table[id.x]); }
}
)";

class TileStreamGpuTest : public ::testing::Test {
 protected:
  // Skips the test when no GPU adapter can be created, then builds a fresh 16×16 spike with grid 4
  // for each test.
  void SetUp() override {
    try {
      (void)gpu_context();
    } catch (const GpuContextError& e) {
      GTEST_SKIP() << "no GPU adapter: " << e.what();
    }
    auto made = create_terrain_spike({.width = 16, .height = 16, .grid = 4});
    ASSERT_TRUE(made) << made.error();
    s_ = std::move(made).value();
  }

  // The table's words as uvec4 halves: record i is rows 2i and 2i + 1.
  std::vector<std::array<float, 4>> read_table() {
    WGPUBindGroupEntry table{};
    table.binding = 0;
    table.buffer = s_->page_table->buffer.get();
    // Each table record is two vec4<u32> of 16 bytes each, so a record takes 32 bytes and two
    // output rows.
    table.size = s_->page_table->capacity * 32;
    return gpu_test::run_compute_vec4(s_->device.get(), s_->queue.get(), kReadTable, {table}, 1,
                                      static_cast<uint32_t>(s_->page_table->capacity * 2));
  }

  std::unique_ptr<TerrainSpike> s_;
};

TEST_F(TileStreamGpuTest, ThePageTableHoldsResidentTilesAndZerosAfterEviction) {
  // The table read below holds two records (four rows), one for each mosaic slot.
  ASSERT_TRUE(enable_height_mosaic(*s_, 64, 2, 1, std::nullopt, false));
  const std::vector<float> tile(64 * 64, 1.0f);
  HeightMosaic& m = *s_->height_mosaic;
  ASSERT_TRUE(write_height_tile(m, s_->device.get(), s_->queue.get(), {3, 5, 2}, tile));
  ASSERT_TRUE(write_height_tile(m, s_->device.get(), s_->queue.get(), {3, 6, 2}, tile));
  ASSERT_TRUE(enable_page_table(*s_));
  std::vector<std::array<float, 4>> words = read_table();
  ASSERT_EQ(words.size(), 4u);
  std::vector<std::array<float, 4>> records = {words[0], words[1], words[2], words[3]};
  // Record order in the table is not fixed, so the two records are swapped when the first one does
  // not hold x = 5.
  if (records[0][1] != 5.0f) std::swap_ranges(records.begin(), records.begin() + 2, records.begin() + 2);
  EXPECT_EQ(records[0], (std::array<float, 4>{3, 5, 2, 0}));
  EXPECT_EQ(records[1], (std::array<float, 4>{0, 0, 0, 0}));  // sx, sy, slot, pad
  EXPECT_EQ(records[2], (std::array<float, 4>{3, 6, 2, 0}));
  // The second tile went to slot 1, at mosaic position (1, 0).
  EXPECT_EQ(records[3], (std::array<float, 4>{1, 0, 1, 0}));

  // A replacement takes slot 0; the table is rewritten whole by the next write.
  ASSERT_TRUE(write_height_tile(m, s_->device.get(), s_->queue.get(), {3, 7, 2}, tile));
  // Dropping {3, 6, 2} from the slot map and rewriting the table leaves one live record, and every
  // row after it reads as zero.
  m.slots.slots.erase({3, 6, 2});
  write_page_table(*s_->page_table, s_->queue.get(), m.slots);
  words = read_table();
  EXPECT_EQ(words[0], (std::array<float, 4>{3, 7, 2, 0}));
  EXPECT_EQ(words[1], (std::array<float, 4>{0, 0, 0, 0}));
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ(words[i], (std::array<float, 4>{0, 0, 0, 0})) << i;
}

TEST_F(TileStreamGpuTest, OnlyAChangeOfFilteringRebuildsThePipeline) {
  ASSERT_FALSE(s_->height_filterable);
  ASSERT_TRUE(enable_height_mosaic(*s_, 16, 2, 2, std::nullopt, false));
  // Only the raw handle is kept, so that identity can be compared after the next enable call.
  const WGPURenderPipeline nearest = s_->terrain_pipeline.pipeline.get();
  EXPECT_EQ(s_->height_mosaic->format, WGPUTextureFormat_R32Float);
  // Enabling again with the same filtering must keep the existing pipeline.
  ASSERT_TRUE(enable_height_mosaic(*s_, 16, 2, 2, std::nullopt, false));
  EXPECT_EQ(s_->terrain_pipeline.pipeline.get(), nearest);
  // 100 floats of 4 bytes make 400-byte rows, which are padded up to WebGPU's 256-byte row
  // alignment (512) when uploaded.
  ASSERT_TRUE(enable_height_mosaic(*s_, 100, 2, 2, std::nullopt, true));  // 400-byte rows, padded
  EXPECT_NE(s_->terrain_pipeline.pipeline.get(), nearest);
  EXPECT_TRUE(s_->height_filterable);
  // Filterable heights use a two-channel 16-bit float format instead of R32Float.
  EXPECT_EQ(s_->height_mosaic->format, WGPUTextureFormat_RG16Float);
  const std::vector<float> tile(100 * 100, 1.0f);
  EXPECT_TRUE(write_height_tile(*s_->height_mosaic, s_->device.get(), s_->queue.get(), {0, 0, 0}, tile));
  const std::vector<float> short_tile(100 * 100 - 1, 1.0f);
  // A tile one sample short is refused, and the message gives both counts.
  EXPECT_EQ(write_height_tile(*s_->height_mosaic, s_->device.get(), s_->queue.get(), {0, 1, 0}, short_tile).error(),
            "height_data length mismatch: got 9999, expected 10000");
  // The refused write claims no slot, so only tile {0, 0, 0} is resident.
  EXPECT_EQ(s_->height_mosaic->slots.slots.size(), 1u);
}

}  // namespace
}  // namespace mervane::terrain
