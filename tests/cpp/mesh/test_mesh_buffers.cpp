// MeshBuffers: capacity, deep copies, the presence rule, index and size checks.
#include <gtest/gtest.h>

#include "mesh/mesh_buffers.hpp"
#include "mesh/normals.hpp"

namespace mervane {
namespace {

// Only capacity is reserved: all four per-vertex arrays get room for the vertex count and the
// index array for the index count, while every size stays zero.
TEST(MeshBuffers, WithCapacityIsEmptyWithRoomReserved) {
  const MeshBuffers m = MeshBuffers::with_capacity(10, 30);
  EXPECT_EQ(m.vertex_count(), 0u);
  EXPECT_TRUE(m.indices.empty() && m.normals.empty() && m.uvs.empty() && m.tangents.empty());
  EXPECT_GE(m.positions.capacity(), 10u);
  EXPECT_GE(m.normals.capacity(), 10u);
  EXPECT_GE(m.uvs.capacity(), 10u);
  EXPECT_GE(m.tangents.capacity(), 10u);
  EXPECT_GE(m.indices.capacity(), 30u);
}

// A copy keeps array lengths as they are, including a normals array that disagrees with the vertex
// count. So `has_normals` stays false, and four indices still count as one triangle.
TEST(MeshBuffers, CopyIsDeepAndKeepsStaleLengths) {
  MeshBuffers a;
  a.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  a.normals = {{0, 0, 1}};  // stale: absent
  a.indices = {0, 1, 2, 0};
  MeshBuffers b = a.copy();
  b.positions[0].x = 5;
  b.normals.clear();
  EXPECT_EQ(a.positions[0].x, 0.0f);
  EXPECT_EQ(a.normals.size(), 1u);
  EXPECT_EQ(a.copy().indices.size(), 4u);
  EXPECT_FALSE(a.has_normals());
  EXPECT_EQ(a.triangle_count(), 1u);
}

// Only complete triangles are checked. Triangle 1 is (2, 7, 1), and 7 is out of range for 3
// vertices. The trailing 9 belongs to no triangle, so it is ignored.
TEST(MeshBuffers, IndexCheckNamesTheFirstBadIndexOfACompleteTriangle) {
  MeshBuffers m;
  m.positions.resize(3);
  m.indices = {0, 1, 2, 2, 7, 1, 9};  // the trailing 9 is not a triangle
  const auto e = m.check_indices();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, GeometryError::Kind::IndexOutOfRange);
  EXPECT_EQ(e->message, "index 7 of triangle 1 is out of range for 3 vertices");
  m.indices = {0, 1, 2, 9};
  EXPECT_FALSE(m.check_indices());
}

// Two complete triangles are reversed; the trailing two indices are left in place.
TEST(MeshBuffers, ReverseWindingSwapsSecondAndThirdOfCompleteTriangles) {
  MeshBuffers m;
  m.indices = {0, 1, 2, 3, 4, 5, 6, 7};
  m.reverse_winding();
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 3, 5, 4, 6, 7}));
}

// Both limits are inclusive. The message begins with the caller's description followed by the
// count, and 134217729 here is `kMaxMeshVertices` plus one.
TEST(MeshBuffers, SizeCheck) {
  EXPECT_FALSE(check_mesh_size(kMaxMeshVertices, kMaxMeshIndices, "x"));
  const auto e = check_mesh_size(kMaxMeshVertices + 1, 0, "a grid of 3 x 3");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, GeometryError::Kind::TooLarge);
  EXPECT_EQ(e->message.rfind("a grid of 3 x 3 would produce 134217729 vertices", 0), 0u);
  EXPECT_TRUE(check_mesh_size(0, kMaxMeshIndices + 1, "x"));
}

// Unnormalised cross products are summed, which weights each face by its area. For vertex 0, (0,
// 0, 4) plus (−2, 0, 0) gives (−2, 0, 4) over √20. Vertices with no area-bearing face get (0, 0,
// 1), and the trailing lone index is ignored.
TEST(MeshBuffers, NormalRebuildIsAreaWeightedWithADefault) {
  MeshBuffers m;
  // A big triangle facing +Z and a small one facing -X share vertex 0;
  // vertex 4 is unused; triangle (5, 5, 6) has no area.
  m.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, -1}, {9, 9, 9}, {1, 1, 1}, {2, 2, 2}};
  m.indices = {0, 1, 2, 0, 2, 3, 5, 5, 6, 1};
  recompute_vertex_normals(m);
  ASSERT_EQ(m.normals.size(), 7u);
  const Vec3f n0 = m.normals[0];
  EXPECT_NEAR(n0.x, -2 / std::sqrt(20.0f), 1e-6);
  EXPECT_NEAR(n0.z, 4 / std::sqrt(20.0f), 1e-6);
  EXPECT_EQ(m.normals[1], (Vec3f{0, 0, 1}));
  EXPECT_EQ(m.normals[4], (Vec3f{0, 0, 1}));
  EXPECT_EQ(m.normals[5], (Vec3f{0, 0, 1}));
}

}  // namespace
}  // namespace mervane
