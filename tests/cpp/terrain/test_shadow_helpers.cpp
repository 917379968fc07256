// CPU helpers of the terrain shadow, height-field and reflection passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "terrain/renderer/height_passes.hpp"
#include "terrain/renderer/shadow_pass.hpp"
#include "terrain/renderer/water_reflection.hpp"

namespace mervane::terrain {
namespace {

// Quiet NaN, fed to the split distances and the pass scale to check each fallback.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Each expected list holds count + 1 boundaries from near to far capped by max_distance; a far of
// 100 clips the later fixed splits to it, and an end below near is raised to near.
TEST(TerrainShadowSplits, FixedDistancesThenEqualParts) {
  struct Case {
    uint32_t count;
    float near, far, max_distance;
    std::vector<float> expected;
  } cases[] = {
      {4, 0.1f, 1000.0f, 3000.0f, {0.1f, 50.0f, 200.0f, 800.0f, 1000.0f}},
      {4, 0.1f, 100.0f, 3000.0f, {0.1f, 50.0f, 100.0f, 100.0f, 100.0f}},  // the last two are empty
      {1, 0.1f, 6000.0f, 3000.0f, {0.1f, 3000.0f}},
      {2, 0.1f, kNan, 400.0f, {0.1f, 50.0f, 400.0f}},    // a NaN far gives max_distance
      {2, 5.0f, 100.0f, kNan, {5.0f, 50.0f, 100.0f}},    // a NaN max_distance gives far
      {3, 10.0f, 1000.0f, 1.0f, {10.0f, 10.0f, 10.0f, 10.0f}},  // raised to near
  };
  for (const Case& c : cases) {
    const std::vector<float> got = shadow_cascade_splits(c.count, c.near, c.far, c.max_distance);
    // Checking the size first keeps the indexing of expected in range.
    ASSERT_EQ(got.size(), c.expected.size()) << c.count;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.count << " " << i;
  }
}

// Case is ignored but surrounding space is not: ' PCF', 'Shadow' and the empty string all give 1,
// PCF's own value.
TEST(TerrainShadowTechnique, NamesIgnoreCaseAndUnknownIsPcf) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"hard", 0}, {"PCF", 1}, {"pcss", 2}, {"Vsm", 3}, {"EVSM", 4}, {"msm", 5},
               {"Shadow", 1}, {"", 1}, {" PCF", 1}};
  for (const Case& c : cases) EXPECT_EQ(shadow_technique_from_text(c.text), c.value) << c.text;
}

// The scale is held to at most 1 and, for zero, negative or NaN, taken as 0.1: 0.1 of 100 is 10,
// and 0.1 of 5 still gives 1 by 1.
TEST(TerrainHeightPasses, SizeFollowsTheClampedScale) {
  struct Case {
    float scale;
    uint32_t w, h;
    std::array<uint32_t, 2> expected;
  } cases[] = {{0.5f, 1920, 1080, {960, 540}}, {0.25f, 1920, 1080, {480, 270}}, {5.0f, 64, 32, {64, 32}},
               {0.0f, 100, 100, {10, 10}},     {-1.0f, 100, 100, {10, 10}},    {kNan, 100, 100, {10, 10}},
               {0.1f, 5, 5, {1, 1}}};
  for (const Case& c : cases) EXPECT_EQ(height_pass_size(c.scale, c.w, c.h), c.expected) << c.scale;
}

TEST(TerrainWaterReflection, HalfSizeAndMirror) {
  EXPECT_EQ(water_reflection_size(1920, 1080), (std::array<uint32_t, 2>{960, 540}));
  // Halving truncates and stops at 1: 1 by 1 and 3 by 2 both give 1 by 1.
  EXPECT_EQ(water_reflection_size(1, 1), (std::array<uint32_t, 2>{1, 1}));
  EXPECT_EQ(water_reflection_size(3, 2), (std::array<uint32_t, 2>{1, 1}));
  const Mat4 m = water_mirror(2.0f);
  const float p[4] = {1.0f, -3.0f, 5.0f, 1.0f};
  float q[4];
  // Multiplies p as a column vector, reading m through at(row, col).
  for (int row = 0; row < 4; ++row) {
    q[row] = 0.0f;
    for (int col = 0; col < 4; ++col) q[row] += at(m, row, col) * p[col];
  }
  EXPECT_FLOAT_EQ(q[0], 1.0f);
  EXPECT_FLOAT_EQ(q[1], -3.0f);
  EXPECT_FLOAT_EQ(q[2], -1.0f);  // 2h - z
  EXPECT_FLOAT_EQ(q[3], 1.0f);
}

// The grid point the depth shader's vs_shadow draws for vertex index `v`.
std::pair<uint32_t, uint32_t> shadow_grid_point(uint32_t v, uint32_t side) {
  // q is the quads per row, each quad two triangles of three vertices: side 3, v 7 gives triangle
  // 2, corner 1, quad 1, first-table offset (1, 0) and point (2, 0).
  const uint32_t q = side - 1, triangle = v / 3, corner = v % 3, quad = triangle / 2;
  static constexpr uint32_t kFirst[3][2] = {{0, 0}, {1, 0}, {0, 1}}, kSecond[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const uint32_t* offset = triangle % 2 ? kSecond[corner] : kFirst[corner];
  return {quad % q + offset[0], quad / q + offset[1]};
}

// The vertex stored at each index position must land on the grid point of the non-indexed vertex
// at that position, and side * side distinct indices mean one index per grid point.
TEST(TerrainShadowGrid, IndexedCornersAreTheGridPointsOfTheDrawnTriangles) {
  for (uint32_t side : {2u, 3u, 6u}) {
    const std::vector<uint32_t> indices = shadow_grid_indices(side);
    ASSERT_EQ(indices.size(), size_t{6} * (side - 1) * (side - 1));
    std::vector<uint32_t> distinct;
    for (uint32_t v = 0; v < indices.size(); ++v) {
      EXPECT_EQ(shadow_grid_point(indices[v], side), shadow_grid_point(v, side)) << side << " " << v;
      distinct.push_back(indices[v]);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), size_t{side} * side);  // one index per grid point
  }
}

}  // namespace
}  // namespace mervane::terrain
