// The edge table behind subdivision: unique edges with their uses in triangle order.
#include <gtest/gtest.h>

#include "geometry/edge_table.hpp"

namespace mervane::geometry {
namespace {

TEST(EdgeTable, UniqueEdgesWithUsesInTriangleOrder) {
  // Two triangles sharing edge (0, 2), plus a trailing remainder that is ignored.
  const std::vector<uint32_t> idx = {0, 1, 2, 2, 3, 0, 7};
  const EdgeTable t = build_edge_table(idx, 4);
  const std::vector<std::array<uint32_t, 2>> edges = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}};
  EXPECT_EQ(t.edges, edges);
  ASSERT_EQ(t.use_count(1), 2u);
  EXPECT_EQ(EdgeTable::opposite(idx, t.use_corner[t.use_offsets[1]]), 1u);      // triangle 0 first
  EXPECT_EQ(EdgeTable::opposite(idx, t.use_corner[t.use_offsets[1] + 1]), 3u);  // then triangle 1
  EXPECT_EQ(t.triangle_edges, (std::vector<uint32_t>{0, 3, 1, 4, 2, 1}));
}

TEST(EdgeTable, HighValenceVerticesKeepTriangleOrder) {
  // A fan of 40 triangles around vertex 0, listed so that sorting is needed.
  std::vector<uint32_t> idx;
  for (uint32_t k = 0; k < 40; ++k) idx.insert(idx.end(), {0, 1 + (k * 7 + 1) % 41, 1 + (k * 7) % 41});
  const EdgeTable t = build_edge_table(idx, 42);
  for (size_t e = 0; e < t.edge_count(); ++e) {
    ASSERT_LT(t.edges[e][0], t.edges[e][1]);
    if (e > 0) {
      ASSERT_LT(t.edges[e - 1], t.edges[e]);
    }
    for (uint32_t u = t.use_offsets[e] + 1; u < t.use_offsets[e + 1]; ++u)
      ASSERT_LT(t.use_corner[u - 1], t.use_corner[u]);
  }
  EXPECT_EQ(t.use_offsets.back(), idx.size());
}

}  // namespace
}  // namespace mervane::geometry
