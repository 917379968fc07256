/*
 * Checks `instance_mesh`, which builds one mesh holding a transformed copy of the base mesh for
 * each 4×4 transform. Transforms are read through a strided `TransformRows` view and stored
 * row-major, with translation in elements 3, 7 and 11. The index ranges of later copies are
 * shifted by the base vertex count. Normals follow the inverse transpose and are then normalised.
 * Attributes whose count differs from the vertex count are left out, and outputs over the size
 * limit are refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "mesh/instancing/instance_mesh.hpp"

using namespace mervane;
using mervane::instancing::instance_mesh;
using mervane::instancing::TransformRows;

namespace {

// The normal (0, 0, 2) has length 2, so the first copy exposes renormalisation. The differing
// tangent w signs show that w is kept.
MeshBuffers base_mesh() {
  MeshBuffers m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.normals = {{0, 0, 2}, {0, 0, 1}, {1, 0, 0}};
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, -1}};
  m.indices = {0, 1, 2};
  return m;
}

TransformRows rows(const std::vector<std::array<float, 16>>& t) {
  // The view holds the data pointer, the byte stride between transforms, the byte stride between
  // numbers of one transform, and the transform count.
  return {reinterpret_cast<const char*>(t.data()), 16 * sizeof(float), sizeof(float), t.size()};
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST(InstanceMesh, CopiesAreTransformedAndIndicesOffset) {
  std::array<float, 16> shifted = kIdentity;
  // Element 3 is the x translation, so the second copy's vertex (1, 0, 0) lands at (6, 0, 0).
  shifted[3] = 5;
  const std::vector<std::array<float, 16>> t{kIdentity, shifted};
  auto r = instance_mesh(base_mesh(), rows(t));
  ASSERT_TRUE(r);
  const MeshBuffers& m = *r;
  EXPECT_EQ(m.positions.size(), 6u);
  EXPECT_EQ(m.positions[4], (Vec3f{6, 0, 0}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(m.normals[0], (Vec3f{0, 0, 1}));  // renormalised
  EXPECT_EQ(m.uvs[5], (Vec2f{0, 1}));
  EXPECT_EQ(m.tangents[5], (Vec4f{0, 1, 0, -1}));
}

TEST(InstanceMesh, NormalsFollowTheInverseTranspose) {
  struct Case {
    const char* what;
    std::array<float, 16> t;
    Vec3f position1;  // of base vertex (1, 0, 0)
    Vec3f normal2;    // of base normal (1, 0, 0)
  };
  // Base normal (1, 0, 0) goes through the inverse transpose. For the shear it becomes (1, −1, 0),
  // normalised to ±√0.5. The shear's bottom row of 9s has no effect. The all-zero linear block
  // gives a zero normal instead of an error, while its translation still moves positions.
  const Case cases[] = {
      {"uniform scale", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, {2, 0, 0}, {1, 0, 0}},
      {"non-uniform scale", {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {2, 0, 0}, {1, 0, 0}},
      {"rotation about z", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0}, {0, 1, 0}},
      {"shear keeps normals perpendicular", {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 9}, {1, 0, 0},
       {std::sqrt(0.5f), -std::sqrt(0.5f), 0}},
      {"zero block", {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1}, {1, 2, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto r = instance_mesh(base_mesh(), rows({c.t}));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->positions[1], c.position1) << c.what;
    EXPECT_NEAR(r->normals[2].x, c.normal2.x, 1e-6f) << c.what;
    EXPECT_NEAR(r->normals[2].y, c.normal2.y, 1e-6f) << c.what;
    EXPECT_NEAR(r->normals[2].z, c.normal2.z, 1e-6f) << c.what;
  }
}

TEST(InstanceMesh, StridedRowsAndAbsentAttributes) {
  // Two transforms stored as the columns of a 16 x 2 table (a transposed
  // array): consecutive numbers of one transform lie two floats apart.
  std::array<float, 16> t = kIdentity;
  // Element 7 is the y translation, so the second copy of (0, 1, 0) lands at (0, −2, 0).
  t[7] = -3;
  std::array<float, 32> table{};
  for (int k = 0; k < 16; ++k) {
    table[2 * k] = kIdentity[k];
    table[2 * k + 1] = t[k];
  }
  MeshBuffers base = base_mesh();
  base.uvs.clear();
  base.normals.pop_back();  // stale count: absent
  TransformRows view{reinterpret_cast<const char*>(table.data()), sizeof(float), 2 * sizeof(float), 2};
  auto r = instance_mesh(base, view);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->positions[2], (Vec3f{0, 1, 0}));
  EXPECT_EQ(r->positions[5], (Vec3f{0, -2, 0}));
  // Normals with a stale count and empty UVs are both dropped, while the complete tangents are
  // copied for both instances.
  EXPECT_TRUE(r->normals.empty());
  EXPECT_TRUE(r->uvs.empty());
  EXPECT_EQ(r->tangents.size(), 6u);
}

TEST(InstanceMesh, NoTransformsGiveAnEmptyMeshAndHugeOutputsAreRefused) {
  // Zero transforms give an empty mesh as a success, not an error.
  auto r = instance_mesh(base_mesh(), rows({}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->positions.empty() && r->indices.empty());

  // 2^28 copies of three vertices exceed the mesh size limit; the rows are
  // not read, so a single row repeated by a zero stride stands for them.
  TransformRows many{reinterpret_cast<const char*>(kIdentity.data()), 0, sizeof(float), size_t{1} << 28};
  auto big = instance_mesh(base_mesh(), many);
  ASSERT_FALSE(big);
  // 2^28 copies of three vertices make 805,306,368 vertices, well over the 134,217,728 limit.
  EXPECT_EQ(big.error().kind, GeometryError::Kind::TooLarge);
}
