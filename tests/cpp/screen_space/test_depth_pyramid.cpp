/*
 * Checks the hierarchical depth pyramid in two ways. First come the CPU helpers hzb_mip_count and
 * hzb_down_passes, which size the mip chain and each downsample dispatch. Then come GPU builds
 * that are read back level by level. DepthPyramidTest::build creates a manager of the depth's
 * size, records build_hzb into one encoder and submits it. It then reads every mip through a
 * one-level view, halving the size with a floor of 1. The expectations pin each level to the
 * minimum of every texel it covers, odd last row and column included, and require a wrongly typed
 * input view to fail as a render error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::screen_space {
namespace {

using screen_space_test::make_depth;
using screen_space_test::read_red;

TEST(DepthPyramidPasses, A1280x720PyramidHasElevenLevelsAndTheDownsampleTable) {
  EXPECT_EQ(hzb_mip_count(1280, 720), 11u);
  // Each level halves the previous size with a floor of 1, and groups are the size divided by 8
  // rounded up: 360 / 8 = 45, 180 / 8 gives 23, 45 / 8 gives 6. Level 0 is the depth itself and
  // has no pass.
  const std::vector<HzbPass> expected = {
      {1, 640, 360, 80, 45}, {2, 320, 180, 40, 23}, {3, 160, 90, 20, 12}, {4, 80, 45, 10, 6},
      {5, 40, 22, 5, 3},     {6, 20, 11, 3, 2},     {7, 10, 5, 2, 1},     {8, 5, 2, 1, 1},
      {9, 2, 1, 1, 1},       {10, 1, 1, 1, 1}};
  const std::vector<HzbPass> passes = hzb_down_passes(1280, 720);
  ASSERT_EQ(passes.size(), expected.size());
  for (size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].level, expected[i].level);
    EXPECT_EQ(passes[i].width, expected[i].width) << "level " << expected[i].level;
    EXPECT_EQ(passes[i].height, expected[i].height) << "level " << expected[i].level;
    EXPECT_EQ(passes[i].groups_x, expected[i].groups_x) << "level " << expected[i].level;
    EXPECT_EQ(passes[i].groups_y, expected[i].groups_y) << "level " << expected[i].level;
  }
}

TEST(DepthPyramidPasses, LevelCountIsTheBitLengthOfTheLongerSide) {
  struct Case {
    uint32_t w, h, levels;
  };
  // Level count is the bit length of the longer side: 5 is 101 in binary, giving 3, and 64 gives
  // 7. A zero side still yields 1 level, and in every case there is one pass fewer than levels.
  for (const Case& c : {Case{1, 1, 1}, Case{5, 3, 3}, Case{2, 1, 2}, Case{1, 64, 7}, Case{0, 8, 1}}) {
    EXPECT_EQ(hzb_mip_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(hzb_down_passes(c.w, c.h).size(), c.levels - 1) << c.w << "x" << c.h;
  }
}

class DepthPyramidTest : public gpu_test::GpuTest {
 protected:
  // Builds the pyramid of a manager of the depth's size and returns every level.
  std::vector<std::vector<float>> build(uint32_t w, uint32_t h, const std::vector<float>& depth) {
    // On a failed creation the test is flagged and an empty vector returned, so the caller's
    // level-count check fails as well.
    auto m = create_screen_space_effects_manager(*ctx_->cache, w, h);
    EXPECT_TRUE(m) << (m ? "" : m.error().display());
    if (!m) return {};
    auto attachment = make_depth(*ctx_->cache, queue(), w, h, depth);
    auto encoder = gpu::create_command_encoder(device(), "test");
    // build_hzb only records into this encoder; nothing runs until the submit below. The reported
    // build time must not be negative.
    EXPECT_TRUE(build_hzb(*m, device(), encoder->get(), attachment.view.get()));
    EXPECT_GE(m->hzb_build_ms, 0.0f);
    EXPECT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
    std::vector<std::vector<float>> levels;
    uint32_t lw = w, lh = h;
    for (uint32_t level = 0; level < m->hzb->mip_count; ++level) {
      // A view restricted to one mip lets read_red read that level alone at its own size.
      auto view = gpu::create_view(m->hzb->texture.get(), "test", {.base_mip = level, .mip_count = 1});
      levels.push_back(read_red(*ctx_->cache, queue(), view->get(), lw, lh));
      // Follows the same halving as the pass table, for example 37x20, 18x10, 9x5, 4x2, 2x1, 1x1.
      lw = std::max(lw / 2, 1u);
      lh = std::max(lh / 2, 1u);
    }
    return levels;
  }
};

TEST_F(DepthPyramidTest, ClearedDepthGivesOneAtEveryLevel) {
  const auto levels = build(37, 20, std::vector<float>(37 * 20, 1.0f));
  // 37 has bit length 6, giving six levels, and the minimum of texels that are all 1 is 1 at every
  // level.
  ASSERT_EQ(levels.size(), 6u);
  for (size_t level = 0; level < levels.size(); ++level)
    for (float d : levels[level]) ASSERT_EQ(d, 1.0f) << "level " << level;
}

// Level n texel (x, y) must be the minimum of every level n - 1 texel it
// covers: columns 2x..2x+1 (to the last column for the last texel), the same
// for rows; together the texels of a level cover the whole level above.
TEST_F(DepthPyramidTest, EveryLevelIsTheMinimumOfAllTexelsItCovers) {
  struct Case {
    uint32_t w, h;
  };
  // The fixed seed gives the same random depths on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const Case& c : {Case{5, 3}, Case{37, 23}, Case{64, 48}, Case{1, 9}, Case{33, 1}}) {
    std::vector<float> depth(size_t(c.w) * c.h);
    for (float& d : depth) d = unit(rng);
    const auto levels = build(c.w, c.h, depth);
    ASSERT_EQ(levels.size(), hzb_mip_count(c.w, c.h));
    // Level 0 must reproduce the depth buffer exactly.
    EXPECT_EQ(levels[0], depth) << c.w << "x" << c.h << " level 0 is the depth buffer";
    uint32_t sw = c.w, sh = c.h;
    for (size_t level = 1; level < levels.size(); ++level) {
      const uint32_t dw = std::max(sw / 2, 1u), dh = std::max(sh / 2, 1u);
      for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
          // The last destination texel stretches to the source's last column or row. For example,
          // a width of 5 reduces to 2, and texel 1 covers columns 2 to 4.
          const uint32_t x1 = x + 1 == dw ? sw - 1 : 2 * x + 1, y1 = y + 1 == dh ? sh - 1 : 2 * y + 1;
          // 2 is above every value drawn from [0, 1), so the first texel read replaces it.
          float lowest = 2.0f;
          for (uint32_t sy = std::min(2 * y, sh - 1); sy <= y1; ++sy)
            for (uint32_t sx = std::min(2 * x, sw - 1); sx <= x1; ++sx)
              lowest = std::min(lowest, levels[level - 1][sy * sw + sx]);
          ASSERT_EQ(levels[level][y * dw + x], lowest)
              << c.w << "x" << c.h << " level " << level << " texel (" << x << ", " << y << ")";
        }
      }
      sw = dw;
      sh = dh;
    }
  }
}

TEST_F(DepthPyramidTest, OddLastColumnAndRowReachTheTop) {
  // 5x3: the nearest depth sits in column 4, row 2, which a plain 2x2
  // reduction never reads.
  std::vector<float> depth(15, 0.9f);
  depth[2 * 5 + 4] = 0.1f;
  const auto levels = build(5, 3, depth);
  ASSERT_EQ(levels.size(), 3u);
  // Level 1 is 2x1, and its texel 1 covers columns 2 to 4 and rows 0 to 2, so it picks up the 0.1
  // that the top level must then carry.
  EXPECT_EQ(levels[1], (std::vector<float>{0.9f, 0.1f}));
  EXPECT_EQ(levels[2], (std::vector<float>{0.1f}));
}

TEST_F(DepthPyramidTest, AViewOfTheWrongKindIsARenderErrorNotAnUncapturedOne) {
  auto m = create_screen_space_effects_manager(*ctx_->cache, 16, 16);
  ASSERT_TRUE(m);
  // Snapshot of the global uncaptured-error count, which must be unchanged after the failed build.
  const uint64_t uncaptured = gpu::uncaptured_error_count();
  auto encoder = gpu::create_command_encoder(device(), "test");
  // The G-buffer's linear depth is a colour texture, not a depth attachment.
  VoidResult built = build_hzb(*m, device(), encoder->get(), m->gbuffer.depth_view.get());
  ASSERT_FALSE(built);
  // The failure is reported through the returned VoidResult with kind Render.
  EXPECT_EQ(built.error().kind(), RenderError::Kind::Render);
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured);
}

}  // namespace
}  // namespace mervane::screen_space
