// Slope and aspect routine called directly: its own length check and one slope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "terrain/analysis/slope_aspect.hpp"

namespace mervane::terrain {
namespace {

TEST(SlopeAspect, MismatchedSliceIsRefusedWithTheRoutineMessage) {
  const std::vector<float> h(8, 0.0f);
  auto r = compute_slope_aspect(h, 3, 3, 1.0f, 1.0f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Height array length 8 does not match dimensions 3x3");
}

TEST(SlopeAspect, RampRisingEastFacesWest) {
  std::vector<float> h;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) h.push_back(float(c));
  auto out = compute_slope_aspect(h, 4, 3, 1.0f, 1.0f);
  ASSERT_TRUE(out);
  for (const SlopeAspect& p : out.value()) {
    EXPECT_NEAR(p.slope, 45.0f, 1e-4f);
    EXPECT_NEAR(p.aspect, 270.0f, 1e-4f);
  }
}

// The per-sample formula with the library's atan and atan2.
SlopeAspect reference(const std::vector<float>& h, size_t w, size_t ht, size_t r, size_t c, float dx, float dy) {
  const size_t cp = c ? c - 1 : 0, cn = std::min(c + 1, w - 1), rp = r ? r - 1 : 0, rn = std::min(r + 1, ht - 1);
  const float gx = (h[r * w + cn] - h[r * w + cp]) / (float(cn - cp) * dx);
  const float gy = (h[rn * w + c] - h[rp * w + c]) / (float(rn - rp) * dy);
  const float slope = std::atan(std::sqrt(gx * gx + gy * gy)) * 180.0f / 3.1415927f;
  float aspect = 0.0f;
  if (gx != 0.0f || gy != 0.0f) {
    aspect = std::atan2(-gy, -gx) + 1.5707964f;
    if (aspect < 0.0f)
      aspect += 6.2831855f;
    else if (aspect >= 6.2831855f)
      aspect -= 6.2831855f;
  }
  return {std::fmin(std::fmax(slope, 0.0f), 90.0f), std::fmin(std::fmax(aspect * 180.0f / 3.1415927f, 0.0f), 360.0f)};
}

// Gradients of every octant and magnitude (flat runs, steep cliffs, tiny
// ripples) on a grid large enough to be split over threads, with NaN and
// infinite samples in a few rows.
TEST(SlopeAspect, MatchesTheLibraryArctangentsWithinRounding) {
  const size_t w = 517, ht = 300;
  std::mt19937 rng(5);
  std::normal_distribution<float> n01;
  std::uniform_int_distribution<int> pick(0, 3);
  const float scales[] = {0.0f, 1e-4f, 1.0f, 3e3f};
  std::vector<float> h(w * ht);
  for (float& v : h) v = n01(rng) * scales[pick(rng)];
  h[40 * w + 7] = NAN;
  h[41 * w + 300] = INFINITY;
  h[299 * w + 516] = -INFINITY;
  std::vector<float> slope(h.size()), aspect(h.size());
  ASSERT_TRUE(compute_slope_aspect_into(h, w, ht, 0.5f, 2.0f, slope, aspect));
  for (size_t r = 0; r < ht; ++r)
    for (size_t c = 0; c < w; ++c) {
      const SlopeAspect want = reference(h, w, ht, r, c, 0.5f, 2.0f);
      const size_t i = r * w + c;
      ASSERT_NEAR(slope[i], want.slope, 2e-5f) << r << "," << c;
      // An aspect near north may land on either side of the wrap.
      const float d = std::fabs(aspect[i] - want.aspect);
      ASSERT_LT(std::fmin(d, 360.0f - d), 1e-4f) << r << "," << c;
      if (r >= 39 && r <= 42) {  // rows with non-finite differences
        ASSERT_EQ(slope[i], want.slope) << r << "," << c;
        ASSERT_EQ(aspect[i], want.aspect) << r << "," << c;
      }
    }
}

// Every pair of gradient magnitudes from subnormal to the largest float, with
// both signs on both axes: exact axes, the octant diagonal, and a few ulps
// around the points where the arctangent's argument is reduced. The middle
// row of a three-row grid gets dz/dx = +-m[k] at columns 4k+1 and 4k+3 and
// dz/dy = g everywhere.
TEST(SlopeAspect, GradientSweepFromSubnormalToHugeMatchesTheLibrary) {
  std::vector<float> m = {0.0f, 1e-45f, 3e-45f, 1e-40f, 1.1754944e-38f, 3.4028235e38f};
  for (int e = -37; e <= 38; ++e)
    for (float f : {1.0f, 3.0f}) m.push_back(f * std::pow(10.0f, float(e)));
  for (float edge : {0.41421356f, 1.0f, 2.4142137f}) {
    float lo = edge, hi = edge;
    for (int i = 0; i < 4; ++i) m.push_back(lo = std::nextafter(lo, 0.0f)), m.push_back(hi = std::nextafter(hi, 4.0f));
    m.push_back(edge);
  }
  const size_t w = 4 * m.size() + 1;
  std::vector<float> h(3 * w), slope(h.size()), aspect(h.size());
  for (float sign : {1.0f, -1.0f})
    for (float g : m) {
      std::fill(h.begin(), h.end(), 0.0f);
      for (size_t k = 0; k < m.size(); ++k) h[w + 4 * k + 2] = m[k];
      for (size_t c = 0; c < w; ++c) h[2 * w + c] = sign * g;
      ASSERT_TRUE(compute_slope_aspect_into(h, w, 3, 0.5f, 0.5f, slope, aspect));
      for (size_t c = 1; c + 1 < w; c += 2) {
        const SlopeAspect want = reference(h, w, 3, 1, c, 0.5f, 0.5f);
        const float d = std::fabs(aspect[w + c] - want.aspect);
        ASSERT_NEAR(slope[w + c], want.slope, 2e-5f) << "dz/dx " << h[w + c + 1] - h[w + c - 1] << " dz/dy " << sign * g;
        ASSERT_LT(std::fmin(d, 360.0f - d), 1e-4f) << "dz/dx " << h[w + c + 1] - h[w + c - 1] << " dz/dy " << sign * g;
      }
    }
}

}  // namespace
}  // namespace mervane::terrain
