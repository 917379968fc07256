/*
 * Checks the sphere mesh generator: vertex and index counts for given sector and stack numbers,
 * the index pattern at both pole bands, unit-length positions with unit tangent frames, and
 * outward triangle winding. Each test builds its own mesh, so no state is shared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "offscreen/sphere.hpp"

using mervane::offscreen::generate_tbn_sphere;
using mervane::offscreen::TbnVertex;

TEST(TileSphere, CountsFollowSectorsAndStacks) {
  struct Case {
    uint32_t sectors, stacks;
    size_t vertices, indices;
  };
  // Vertices are (sectors+1)*(stacks+1) and indices 6*sectors*(stacks-1); e.g. 8x4 gives 9*5 = 45
  // and 6*8*3 = 144, because each pole band has one triangle per sector instead of two.
  const Case cases[] = {
      {8, 4, 45, 144},
      {64, 32, 2145, 11904},
      {2, 1, 4 * 3, 6 * 3 * 1},  // raised to 3 sectors and 2 stacks
  };
  for (const Case& c : cases) {
    auto m = generate_tbn_sphere(c.sectors, c.stacks);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.sectors << "x" << c.stacks;
    EXPECT_EQ(m.indices.size(), c.indices) << c.sectors << "x" << c.stacks;
  }
}

TEST(TileSphere, PoleBandsHaveOneTriangleForm) {
  auto m = generate_tbn_sphere(8, 4);
  ASSERT_EQ(m.indices.size(), 144u);
  // The top band's first triangle uses pole-row vertex 1 and vertices 10 and 9 of the next
  // 9-vertex row.
  EXPECT_EQ(m.indices[0], 1u);
  EXPECT_EQ(m.indices[1], 10u);
  EXPECT_EQ(m.indices[2], 9u);
  // The bottom band's last triangle uses vertices 34 and 35 of row 3 and vertex 43 of the bottom
  // pole row.
  EXPECT_EQ(m.indices[141], 34u);
  EXPECT_EQ(m.indices[142], 35u);
  EXPECT_EQ(m.indices[143], 43u);
}

TEST(TileSphere, VerticesLieOnTheUnitSphereWithOrthonormalFrames) {
  auto m = generate_tbn_sphere(16, 8);
  const TbnVertex& top = m.vertices.front();
  EXPECT_FLOAT_EQ(top.position[1], 1.0f);
  EXPECT_FLOAT_EQ(top.uv[1], 0.0f);
  EXPECT_FLOAT_EQ(m.vertices.back().position[1], -1.0f);
  EXPECT_FLOAT_EQ(m.vertices.back().uv[0], 1.0f);
  EXPECT_FLOAT_EQ(m.vertices.back().uv[1], 1.0f);
  // With 16 sectors a row holds 17 vertices, so starting at 17 and stopping 17 before the end
  // skips both pole rows.
  for (size_t k = 17; k + 17 < m.vertices.size(); ++k) {  // away from the poles
    const TbnVertex& v = m.vertices[k];
    const float* p = v.position;
    const float* t = v.tangent;
    const float* b = v.bitangent;
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f);
    EXPECT_EQ(p[0], v.normal[0]);
    EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-5f);
    EXPECT_NEAR(b[0] * b[0] + b[1] * b[1] + b[2] * b[2], 1.0f, 1e-5f);
    EXPECT_NEAR(t[0] * p[0] + t[1] * p[1] + t[2] * p[2], 0.0f, 1e-5f);
    // A zero tolerance: the tangent must lie exactly in the horizontal plane.
    EXPECT_NEAR(t[1], 0.0f, 0.0f);
  }
}

TEST(TileSphere, EveryTriangleIsCounterClockwiseFromOutside) {
  auto m = generate_tbn_sphere(12, 6);
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    const float* a = m.vertices[m.indices[i]].position;
    const float* b = m.vertices[m.indices[i + 1]].position;
    const float* c = m.vertices[m.indices[i + 2]].position;
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // Cross product of the two edges; its dot with the summed positions, which points from the
    // sphere centre towards the triangle, is positive only for counter-clockwise order seen from
    // outside.
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float centre[3] = {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
    EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f) << "triangle " << i / 3;
  }
}
