// scale_mesh: positions about a pivot, inverse-transpose normals, winding on mirror.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/scale.hpp"

namespace mervane {
namespace {

// Edges (1,0,0) and (0,1,1) cross to (0,-1,1), so normals[1] is its unit form. normals[2] is zero,
// and the trailing 2 in indices does not complete a triangle.
MeshBuffers tilted_triangle() {
  MeshBuffers m;
  m.positions = {{1, 2, 3}, {2, 2, 3}, {1, 3, 4}};
  m.normals = {{0, -0.6f, 0.8f}, {0, -0.70710677f, 0.70710677f}, {0, 0, 0}};  // [1] is the face normal
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
  m.indices = {0, 1, 2, 2};
  return m;
}

// Mirroring y uses the inverse-transpose diag(1,-1,1), so (0,-0.6,0.8) becomes (0,0.6,0.8). The
// true value reports a reversed winding: the last two indices of the one full triangle swap and
// the trailing 2 stays put. UVs and tangents are left alone.
TEST(ScaleMesh, MirrorReversesWindingAndNegatesY) {
  MeshBuffers m = tilted_triangle();
  const auto r = scale_mesh(m, {1, -1, 1}, {0, 0, 0});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  EXPECT_EQ(m.positions[2], (Vec3f{1, -3, 4}));
  EXPECT_NEAR(m.normals[0].y, 0.6f, 1e-6);
  EXPECT_NEAR(m.normals[0].z, 0.8f, 1e-6);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 2}));
  EXPECT_EQ(m.uvs, tilted_triangle().uvs);
  EXPECT_EQ(m.tangents, tilted_triangle().tangents);
}

// Positions become pivot + s*(p - pivot), so (1,3,4) gives (1,2,3) + (0,3,0.5) = (1,5,3.5).
// Normals go through diag(1/2,1/3,2) and are renormalised, so normals[1] turns parallel to
// (0,-0.236,1.414). That vector is perpendicular to the new edge (0,3,0.5).
TEST(ScaleMesh, NonUniformScaleAboutAPivotKeepsNormalsPerpendicular) {
  MeshBuffers m = tilted_triangle();
  const Vec3f pivot{1, 2, 3};
  const auto r = scale_mesh(m, {2, 3, 0.5f}, pivot);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  EXPECT_EQ(m.positions[0], pivot);
  EXPECT_EQ(m.positions[2], (Vec3f{1, 5, 3.5f}));
  // The transformed normal stays perpendicular to the transformed face and unit length.
  const Vec3f edge = m.positions[2] - m.positions[0];
  EXPECT_NEAR(dot(edge, m.normals[1]), 0.0f, 1e-6);
  EXPECT_NEAR(dot(m.positions[1] - m.positions[0], m.normals[1]), 0.0f, 1e-6);
  EXPECT_NEAR(length(m.normals[0]), 1.0f, 1e-6);
  EXPECT_EQ(m.normals[2], (Vec3f{0, 0, 0}));  // a zero normal stays zero
  EXPECT_EQ(m.indices, tilted_triangle().indices);
}

// Each component of (1e-3,1e-3,1e-3) passes the per-component check, but their product 1e-9 is
// refused as singular. Every refusal leaves the positions as they were.
TEST(ScaleMesh, DegenerateScalesAreRefusedWithoutTouchingTheMesh) {
  struct Case {
    Vec3f s;
    const char* message;
  };
  const Case cases[] = {
      {{1e-9f, 1, 1}, "scale components must be non-zero for mesh scaling"},
      {{1, 0, 1}, "scale components must be non-zero for mesh scaling"},
      {{1e-3f, 1e-3f, 1e-3f}, "transform matrix must be non-singular for mesh operations"},
  };
  for (const Case& c : cases) {
    MeshBuffers m = tilted_triangle();
    const auto r = scale_mesh(m, c.s, {5, 5, 5});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(m.positions, tilted_triangle().positions);
  }
}

// A NaN component fails neither check and reaches positions[0].x.
TEST(ScaleMesh, NanScalePassesAndPropagates) {
  MeshBuffers m = tilted_triangle();
  ASSERT_TRUE(scale_mesh(m, {std::nanf(""), 1, 1}, {0, 0, 0}).ok());
  EXPECT_TRUE(std::isnan(m.positions[0].x));
}

}  // namespace
}  // namespace mervane
