// Contour routine on grids large enough to be split over threads: the same
// pieces, in the same order, as a plain walk over every cell.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "terrain/analysis/contours.hpp"

namespace mervane::terrain {
namespace {

// Every cell of every level in order, segments from the case table.
std::vector<ContourPiece> plain_walk(const std::vector<float>& h, size_t w, size_t ht, float dx, float dy,
                                     const std::vector<float>& levels) {
  enum { T, B, L, R, N };
  static const int cases[16][4] = {{N, N, N, N}, {L, T, N, N}, {T, R, N, N}, {L, R, N, N}, {B, L, N, N},
                                   {B, T, N, N}, {T, R, B, L}, {B, R, N, N}, {R, B, N, N}, {L, T, R, B},
                                   {T, B, N, N}, {L, B, N, N}, {R, L, N, N}, {R, T, N, N}, {T, L, N, N},
                                   {N, N, N, N}};
  auto t = [](float a, float b, float level) { return std::fabs(b - a) < 1e-6f ? 0.5f : (level - a) / (b - a); };
  std::vector<ContourPiece> out;
  for (float level : levels)
    for (size_t r = 0; r + 1 < ht; ++r)
      for (size_t c = 0; c + 1 < w; ++c) {
        const float z00 = h[r * w + c], z01 = h[r * w + c + 1], z10 = h[(r + 1) * w + c], z11 = h[(r + 1) * w + c + 1];
        if (!std::isfinite(z00) || !std::isfinite(z01) || !std::isfinite(z10) || !std::isfinite(z11)) continue;
        const int index = (z00 >= level) | (z01 >= level) << 1 | (z10 >= level) << 2 | (z11 >= level) << 3;
        const float x0 = float(c) * dx, y0 = float(r) * dy;
        auto point = [&](int e) -> std::array<float, 2> {
          if (e == T) return {x0 + t(z00, z01, level) * dx, y0};
          if (e == B) return {x0 + t(z10, z11, level) * dx, dy + y0};
          if (e == L) return {x0, y0 + t(z00, z10, level) * dy};
          return {dx + x0, y0 + t(z01, z11, level) * dy};
        };
        for (int s = 0; s < 4 && cases[index][s] != N; s += 2)
          out.push_back({level, {point(cases[index][s]), point(cases[index][s + 1])}});
      }
  return out;
}

void expect_plain_walk(const std::vector<float>& h, size_t w, size_t ht, const std::vector<float>& levels) {
  auto got = extract_contours(h, w, ht, 0.5f, 2.0f, levels);
  ASSERT_TRUE(got);
  const std::vector<ContourPiece> want = plain_walk(h, w, ht, 0.5f, 2.0f, levels);
  ASSERT_EQ(got->size(), want.size());
  ASSERT_GT(want.size(), 1000u);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got.value()[i].level, want[i].level) << i;
    ASSERT_EQ(got.value()[i].points, want[i].points) << i;
  }
}

std::vector<float> hills(size_t w, size_t ht, float fx, float fy) {
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> h(w * ht);
  for (size_t r = 0; r < ht; ++r)
    for (size_t c = 0; c < w; ++c) h[r * w + c] = std::sin(c * fx) * std::cos(r * fy) + noise(rng);
  return h;
}

// Smooth hills with noise, plateaus exactly at a level, NaN and infinite
// samples; levels repeated, NaN, and outside the heights.
TEST(Contours, SplitRowsGiveThePlainWalksPiecesInOrder) {
  const size_t w = 333, ht = 411;
  std::vector<float> h = hills(w, ht, 0.05f, 0.04f);
  for (size_t r = 100; r < 120; ++r)
    for (size_t c = 0; c < 40; ++c) h[r * w + c] = 0.25f;
  h[5 * w + 9] = NAN;
  h[200 * w + 332] = INFINITY;
  h[410 * w + 17] = -INFINITY;
  expect_plain_walk(h, w, ht, {0.25f, -0.5f, NAN, 0.25f, 7.0f});
}

// A grid so wide that its levels are scanned a few at a time.
TEST(Contours, ManyLevelsOnAWideGridComeInLevelOrder) {
  const size_t w = 100000, ht = 4;
  expect_plain_walk(hills(w, ht, 0.01f, 1.0f), w, ht,
                    {0.9f, -0.9f, 0.5f, -0.5f, 0.1f, -0.1f, 0.0f, 0.3f, -0.3f, 0.7f, 0.9f, -0.7f});
}

// Rows of alternating 0 and 1, shifted by one each row: at 0.5 every cell is
// a saddle and gives two pieces.
std::vector<float> checkerboard(size_t w, size_t ht) {
  std::vector<float> h(w * ht);
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>((i % w + i / w) & 1);
  return h;
}

// The count pass agrees with the pieces kept (saddles, NaN and infinite
// corners, repeated levels): a limit of exactly that many passes, one less
// refuses with the count.
TEST(Contours, ALimitOfExactlyTheResultPassesAndOneLessRefusesWithTheCount) {
  const size_t w = 333, ht = 411;
  std::vector<float> h = hills(w, ht, 0.05f, 0.04f);
  h[5 * w + 9] = NAN;
  h[200 * w + 332] = INFINITY;
  const std::vector<float> levels = {0.25f, -0.5f, NAN, 0.25f, 7.0f};
  const size_t n = plain_walk(h, w, ht, 1.0f, 1.0f, levels).size();
  auto fits = extract_contours(h, w, ht, 1.0f, 1.0f, levels, n);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), n);
  auto refused = extract_contours(h, w, ht, 1.0f, 1.0f, levels, n - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "contours at 5 levels would produce at least " + std::to_string(n) +
                                 " polylines; the limit is " + std::to_string(n - 1) + " polylines");

  const std::vector<float> board = checkerboard(8, 8);
  auto saddles = extract_contours(board, 8, 8, 1.0f, 1.0f, std::vector<float>{0.5f, 2.0f, 0.5f}, 196);
  ASSERT_TRUE(saddles);
  EXPECT_EQ(saddles->size(), 196u);  // 49 saddle cells, twice
}

// On a grid this wide each level is counted alone: counting stops at the
// first level that passes the limit, the later ones unscanned.
TEST(Contours, CountingStopsAtTheFirstBatchPastTheLimit) {
  const size_t w = size_t{1} << 19, ht = 2;
  const uint64_t per_level = 2 * (w - 1);
  auto refused = extract_contours(checkerboard(w, ht), w, ht, 1.0f, 1.0f, std::vector<float>(1000, 0.5f),
                                  per_level + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "contours at 1000 levels would produce at least " + std::to_string(2 * per_level) +
                                 " polylines; the limit is " + std::to_string(per_level + 1) + " polylines");
}

}  // namespace
}  // namespace mervane::terrain
