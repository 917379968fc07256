/*
 * Tests weld_mesh, which merges vertices whose positions share a grid cell of size
 * position_epsilon. When uvs of matching count are given, they must also be close to the group's
 * first uv. The result holds the new mesh with recomputed normals, a remap from each input vertex
 * and a merge count. The weld helper wraps the uvs in a span and expects success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh_edit/weld.hpp"

using namespace mervane;
using namespace mervane::mesh_edit;

namespace {

WeldResult weld(const std::vector<Vec3f>& p, const std::vector<uint32_t>& idx,
                std::optional<std::vector<Vec2f>> uvs = std::nullopt, WeldOptions o = {}) {
  std::optional<std::span<const Vec2f>> uv_span;
  if (uvs) uv_span = std::span<const Vec2f>(*uvs);
  auto r = weld_mesh(p, idx, uv_span, o);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

}  // namespace

TEST(WeldMesh, MergesRepeatedPositionsAndRewritesTriangles) {
  const std::vector<Vec3f> p{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  WeldResult r = weld(p, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(r.mesh.positions.size(), 4u);
  EXPECT_EQ(r.remap, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // Vertices 3 and 4 repeat vertices 0 and 2, so six vertices become four and collapsed counts the
  // two merged ones. Without input uvs, the output gets zero uvs and no tangents.
  EXPECT_EQ(r.collapsed, 2u);
  EXPECT_EQ(r.mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  for (const Vec3f& n : r.mesh.normals) EXPECT_EQ(n, (Vec3f{0, 0, 1}));
  EXPECT_EQ(r.mesh.uvs, std::vector<Vec2f>(4));
  EXPECT_TRUE(r.mesh.tangents.empty());
}

TEST(WeldMesh, CollapsedTrianglesAreDroppedButTheirVerticesCount) {
  const std::vector<Vec3f> p{{0, 0, 0}, {1e-6f, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  // Vertex 1 shares vertex 0's cell, so triangle 0 becomes (0,0,1) and is dropped, as is (1,1,1).
  // Triangle 1 becomes (0,1,2), so vertex 3 survives.
  WeldResult r = weld(p, {0, 1, 2, 0, 2, 3, 1, 1, 1});
  EXPECT_EQ(r.mesh.positions.size(), 3u);
  EXPECT_EQ(r.mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
  // The group keeps its first member's position.
  EXPECT_EQ(r.mesh.positions[0], (Vec3f{0, 0, 0}));
}

TEST(WeldMesh, GridCellsNotDistances) {
  // The two x values are only 2e-7 apart, yet they lie in different cells. With cells of 0.5, the
  // values 0.1 and 0.2 give quotients 0.2 and 0.4, both cell 0, while 0.3 gives 0.6, cell 1.
  WeldResult r = weld({{0.49e-5f, 0, 0}, {0.51e-5f, 0, 0}}, {});
  EXPECT_EQ(r.mesh.positions.size(), 2u);
  WeldOptions coarse;
  coarse.position_epsilon = 0.5f;
  r = weld({{0.1f, 0, 0}, {0.2f, 0, 0}, {0.3f, 0, 0}}, {}, std::nullopt, coarse);
  EXPECT_EQ(r.remap, (std::vector<uint32_t>{0, 0, 1}));
}

TEST(WeldMesh, TextureCoordinatesSplitAndAverage) {
  struct Case {
    const char* what;
    std::vector<float> us;
    std::vector<uint32_t> remap;
    std::vector<float> out_us;
  };
  // All vertices share one position, so only the uvs decide. 0.8e-4 is close to the group's first
  // uv of 0, and the two average to 0.4e-4. 1.6e-4 is compared with 0, not with 0.8e-4, so it
  // starts a new vertex.
  const Case cases[] = {
      {"seam stays split", {0.0f, 1.0f}, {0, 1}, {0.0f, 1.0f}},
      {"close uvs merge and average", {0.0f, 0.5e-4f}, {0, 0}, {0.25e-4f}},
      {"matched against the creator's uv", {0.0f, 0.8e-4f, 1.6e-4f}, {0, 0, 1}, {0.4e-4f, 1.6e-4f}},
      {"NaN never matches", {NAN, NAN}, {0, 1}, {NAN, NAN}},
  };
  for (const Case& c : cases) {
    std::vector<Vec3f> p(c.us.size(), Vec3f{1, 2, 3});
    std::vector<Vec2f> uvs;
    for (float u : c.us) uvs.push_back({u, 0.5f});
    WeldResult r = weld(p, {}, uvs);
    EXPECT_EQ(r.remap, c.remap) << c.what;
    ASSERT_EQ(r.mesh.uvs.size(), c.out_us.size()) << c.what;
    for (size_t j = 0; j < c.out_us.size(); ++j) {
      if (std::isnan(c.out_us[j])) EXPECT_TRUE(std::isnan(r.mesh.uvs[j].x)) << c.what;
      else EXPECT_FLOAT_EQ(r.mesh.uvs[j].x, c.out_us[j]) << c.what;
      EXPECT_EQ(r.mesh.uvs[j].y, 0.5f) << c.what;
    }
  }
}

TEST(WeldMesh, UvsOfTheWrongCountAreIgnored) {
  // Two uvs for three positions are not used at all: welding goes by position alone, and the
  // output uvs are zero.
  WeldResult r = weld({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {}, std::vector<Vec2f>{{0, 0}, {1, 1}});
  EXPECT_EQ(r.remap, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(r.mesh.uvs, std::vector<Vec2f>(2));
}

TEST(WeldMesh, NormalsWeighEveryTriangleEquallyAndDefaultToUp) {
  // Vertex 0 joins a large triangle facing +z and a small one facing +x.
  const std::vector<Vec3f> p{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}, {7, 7, 7}};
  // The large +z triangle and the small +x triangle count equally, which gives (h, 0, h). Vertex 5
  // is in no triangle and gets (0,1,0).
  WeldResult r = weld(p, {0, 1, 2, 0, 3, 4});
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(r.mesh.normals[0].x, h, 1e-6f);
  EXPECT_NEAR(r.mesh.normals[0].z, h, 1e-6f);
  EXPECT_EQ(r.mesh.normals[5], (Vec3f{0, 1, 0}));  // unused vertex
}

TEST(WeldMesh, EmptyInputAndTrailingIndices) {
  WeldResult r = weld({}, {0, 1, 2});
  EXPECT_TRUE(r.mesh.positions.empty() && r.mesh.indices.empty() && r.remap.empty());
  EXPECT_EQ(r.collapsed, 0u);
  // With no positions, the indices produce nothing and no error. The trailing 123456 is outside
  // any full triangle, so it is neither checked nor kept.
  r = weld({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0, 123456});
  EXPECT_EQ(r.mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
}

TEST(WeldMesh, IndexOutOfRangeInACompleteTriangleFails) {
  auto r = weld_mesh(std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}}, std::vector<uint32_t>{0, 1, 2}, std::nullopt, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, GeometryError::Kind::IndexOutOfRange);
  EXPECT_EQ(r.error().message, "index 2 of triangle 0 is out of range for 2 vertices");
}
