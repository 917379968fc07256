/*
 * Checks the mesh_edit transforms and unwraps on MeshBuffers. Bounds skip NaN per component, and
 * centring moves only positions. Axis flips and swaps mirror positions and normals and reverse the
 * winding. Planar and spherical unwraps rebuild uvs as one entry per position. Each test starts
 * from a fresh fixture, so its results can be compared against that fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh_edit/transform.hpp"
#include "mesh_edit/uv_unwrap.hpp"

using namespace mervane;
using namespace mervane::mesh_edit;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The box runs from (0,0,0) to (2,4,2) with centre (1,2,1). The last tangent carries w = -1, and
// flips leave it unchanged.
MeshBuffers triangle_mesh() {
  MeshBuffers m;
  m.positions = {{0, 0, 0}, {2, 0, 0}, {0, 4, 2}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0.6f, 0.8f, 0}};
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, -1}};
  m.indices = {0, 1, 2};
  return m;
}

}  // namespace

TEST(MeshBounds, IgnoresNaNUnlessAComponentIsNaNEverywhere) {
  MeshBuffers m;
  EXPECT_FALSE(mesh_bounds(m));
  // Per axis, the finite values give x in [-1,3] and y in [1,2]. Every vertex has NaN in z, so
  // both z bounds stay NaN.
  m.positions = {{kNaN, 1, kNaN}, {3, kNaN, kNaN}, {-1, 2, kNaN}};
  auto b = mesh_bounds(m);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->min.x, -1);
  EXPECT_EQ(b->max.x, 3);
  EXPECT_EQ(b->min.y, 1);
  EXPECT_EQ(b->max.y, 2);
  EXPECT_TRUE(std::isnan(b->min.z) && std::isnan(b->max.z));
}

TEST(CenterMesh, MovesTheBoxCentreOntoTheTarget) {
  MeshBuffers m = triangle_mesh();
  // The returned value is the old centre. Every position moves by target - centre = (10,0,0) -
  // (1,2,1) = (9,-2,-1), which is exactly where vertex 0 lands.
  auto c = center_mesh(m, {10, 0, 0});
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Vec3f{1, 2, 1}));
  EXPECT_EQ(m.positions[0], (Vec3f{9, -2, -1}));
  EXPECT_EQ(m.normals, triangle_mesh().normals);
  EXPECT_EQ(m.tangents, triangle_mesh().tangents);

  MeshBuffers empty;
  auto e = center_mesh(empty, {});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "mesh has no positions to center");
}

TEST(FlipAndSwap, MirrorPositionsAndNormalsAndReverseWinding) {
  MeshBuffers m = triangle_mesh();
  ASSERT_TRUE(flip_axis(m, 1));
  EXPECT_EQ(m.positions[2], (Vec3f{0, -4, 2}));
  EXPECT_FLOAT_EQ(m.normals[2].y, -0.8f);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(m.tangents, triangle_mesh().tangents);
  ASSERT_TRUE(flip_axis(m, 1));
  EXPECT_EQ(m.positions, triangle_mesh().positions);
  EXPECT_EQ(m.indices, triangle_mesh().indices);

  m = triangle_mesh();
  // Swapping x and y is also a mirror: (0,4,2) becomes (4,0,2), the normal's components swap and
  // the winding reverses. Passing the same axis twice returns false and changes nothing.
  auto swapped = swap_axes(m, 0, 1);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(*swapped);
  EXPECT_EQ(m.positions[2], (Vec3f{4, 0, 2}));
  EXPECT_EQ(m.normals[2], (Vec3f{0.8f, 0.6f, 0}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1}));

  m = triangle_mesh();
  swapped = swap_axes(m, 2, 2);
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(*swapped);
  EXPECT_EQ(m.positions, triangle_mesh().positions);
  EXPECT_EQ(m.indices, triangle_mesh().indices);
}

TEST(FlipAndSwap, AxesBeyondZAreRefused) {
  struct Case {
    uint64_t a, b;
  };
  // UINT64_MAX is refused just like 3, and the mesh is left unchanged.
  for (Case c : {Case{3, 0}, Case{0, 3}, Case{UINT64_MAX, 1}}) {
    MeshBuffers m = triangle_mesh();
    auto r = swap_axes(m, c.a, c.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "axis index must be 0 (x), 1 (y), or 2 (z)");
    EXPECT_EQ(m.positions, triangle_mesh().positions);
  }
  MeshBuffers m = triangle_mesh();
  EXPECT_FALSE(flip_axis(m, 3));
}

TEST(PlanarUnwrap, FitsTheProjectionIntoTheUnitSquare) {
  struct Case {
    const char* what;
    std::optional<uint64_t> axis;
    std::vector<Vec2f> uvs;
  };
  // A rectangle 4 wide (x), 1 high (y) at z = 3, and its centre.
  MeshBuffers base;
  base.positions = {{-2, 0, 3}, {2, 1, 3}, {0, 0.5f, 3}};
  // The chosen axis is dropped, and axis 7 acts as axis 2. With axis 1, u maps x from [-2,2] onto
  // [0,1]. v comes from z, which is constant at 3, so v is 0 everywhere.
  const Case cases[] = {
      {"default drops z", std::nullopt, {{0, 0}, {1, 1}, {0.5f, 0.5f}}},
      {"axis 7 is axis 2", 7, {{0, 0}, {1, 1}, {0.5f, 0.5f}}},
      {"axis 0: u from y, flat v", 0, {{0, 0}, {1, 0}, {0.5f, 0}}},
      {"axis 1: u from x, flat v", 1, {{0, 0}, {1, 0}, {0.5f, 0}}},
  };
  for (const Case& c : cases) {
    MeshBuffers m = base;
    m.uvs = {{9, 9}};  // stale count, replaced
    planar_unwrap(m, c.axis);
    EXPECT_EQ(m.uvs, c.uvs) << c.what;
  }
}

TEST(SphericalUnwrap, LongitudeAroundYAndLatitudeFromBottom) {
  MeshBuffers m;
  // The poles set v: y = 1 gives 1 and y = -1 gives 0. On the equator, u is 0.5, 0.75, 0.25 and
  // 1.0 for +x, +z, -z and -x.
  m.positions = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}};
  spherical_unwrap(m);
  ASSERT_EQ(m.uvs.size(), 6u);
  EXPECT_EQ(m.uvs[0].y, 1.0f);
  EXPECT_EQ(m.uvs[1].y, 0.0f);
  const float us[] = {0.5f, 0.75f, 0.25f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.uvs[2 + i].x, us[i]) << i;
    EXPECT_EQ(m.uvs[2 + i].y, 0.5f) << i;
  }
}

TEST(Unwrap, SingleAndNoVertex) {
  MeshBuffers one;
  one.positions = {{3, 4, 5}};
  MeshBuffers a = one, b = one;
  // A single vertex has zero extent. The planar unwrap gives it (0,0) and the spherical one gives
  // (0.5,0.5). With no positions, the old uvs are cleared.
  planar_unwrap(a, std::nullopt);
  spherical_unwrap(b);
  EXPECT_EQ(a.uvs, (std::vector<Vec2f>{{0, 0}}));
  EXPECT_EQ(b.uvs, (std::vector<Vec2f>{{0.5f, 0.5f}}));
  MeshBuffers none;
  none.uvs = {{1, 1}};
  planar_unwrap(none, 1);
  EXPECT_TRUE(none.uvs.empty());
}
