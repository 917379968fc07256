#include <gtest/gtest.h>

#include <vector>

#include "buildings/cityjson/geometry.hpp"

using namespace mervane;
using namespace mervane::buildings;

TEST(CityJsonNormals, IncompleteAndOutOfRangeTrianglesContributeNothing) {
  // A unit right triangle in z = 0 (counter-clockwise from above) and a fourth, unused vertex.
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
  const std::vector<uint32_t> indices = {0, 1, 2,  // the only complete, in-range triangle
                                         3, 2, 1000000,  // names a vertex past the end
                                         1, 3};          // incomplete last group
  const std::vector<float> n = compute_cityjson_normals(positions, indices);
  const std::vector<float> want = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_EQ(n, want);
}

TEST(CityJsonNormals, TinySumsFallBackToUp) {
  // Face vector 1e-7 x 1e-7: length below 1e-6, so the fallback applies although the triangle faces -Z.
  const std::vector<float> positions = {0, 0, 0, 0, 1e-3f, 0, 1e-4f, 0, 0};
  const std::vector<uint32_t> indices = {0, 1, 2};
  const std::vector<float> n = compute_cityjson_normals(positions, indices);
  for (size_t v = 0; v < 3; ++v) EXPECT_EQ((std::vector<float>(n.begin() + 3 * v, n.begin() + 3 * v + 3)),
                                           (std::vector<float>{0, 0, 1}));
}

TEST(CityJsonBoundaries, AFailingSurfaceLeavesTheMeshUnchanged) {
  const std::vector<CityJsonPoint> table = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  CityJsonMesh mesh;
  ASSERT_FALSE(decode_cityjson_boundaries(Json::parse("[[0, 1, 2]]"), mesh, table));
  const CityJsonMesh before = mesh;
  auto e = decode_cityjson_boundaries(Json::parse("[[0, 1, 2, 3]]"), mesh, table);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "Vertex index 3 out of bounds");
  EXPECT_EQ(mesh.positions, before.positions);
  EXPECT_EQ(mesh.indices, before.indices);
  // The second surface's fan starts after the first surface's vertices.
  ASSERT_FALSE(decode_cityjson_boundaries(Json::parse("[[2, 1, 0], \"hole not read\"]"), mesh, table));
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}
