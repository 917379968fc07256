// Slope and aspect routine called directly: its own length check and one slope.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mervane::terrain
