// Clipmap generation called directly: default counts and the refusal of sizes
// whose counts do not fit 32-bit indices.
#include <gtest/gtest.h>

#include "terrain/clipmap/clipmap.hpp"

namespace mervane::terrain {
namespace {

TEST(Clipmap, CountsWrapNothingAndSizesPastU32AreRefused) {
  ClipmapConfig c;
  auto m = generate_clipmap(c, 0, 0, 1000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vertices.size(), 6305u);
  EXPECT_EQ(m->full_res_triangles, 131072u);
  c.center_resolution = 65535;  // 65536^2 vertices
  c.ring_count = 0;
  auto big = generate_clipmap(c, 0, 0, 1);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "clipmap too large: 4294967296 vertices");
  EXPECT_EQ(reduction_percent(100, 25), 75.0f);
}

}  // namespace
}  // namespace mervane::terrain
