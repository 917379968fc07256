// The prism builder behind polygon extrusion: cap tessellation, layout,
// normals, uvs and windings.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/extrude.hpp"
#include "vector/extrusion.hpp"

namespace mervane {
namespace {

using vector::extrude_polygon_prism;
using vector::tessellate_polygon_cap;

// kSquareCcw is kSquareCw reversed; it is the ring tessellate_polygon_cap returns for the
// clockwise input.
const std::vector<Vec2f> kSquareCw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
const std::vector<Vec2f> kSquareCcw = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

// Twice the signed area of triangle abc, positive when a, b, c turn counterclockwise with y up;
// for (0,0), (1,0), (0,1) it is 1.
float signed_area(Vec2f a, Vec2f b, Vec2f c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

TEST(PolygonCap, CleansOrientsAndMeasuresTheRing) {
  const auto cap = tessellate_polygon_cap(kSquareCw);
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->ring, kSquareCcw);
  // u_coord is each vertex's distance along the ring divided by the perimeter: four unit sides of
  // a perimeter of 4 give 0, 0.25, 0.5, 0.75.
  EXPECT_EQ(cap->u_coord, (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(cap->bbox_min, (Vec2f{0, 0}));
  EXPECT_EQ(cap->bbox_size, (Vec2f{1, 1}));
  ASSERT_EQ(cap->cap_indices.size() % 3, 0u);
  float area = 0;
  for (size_t i = 0; i < cap->cap_indices.size(); i += 3) {
    const float a = signed_area(cap->cap_vertices[cap->cap_indices[i]], cap->cap_vertices[cap->cap_indices[i + 1]],
                                cap->cap_vertices[cap->cap_indices[i + 2]]);
    EXPECT_LT(a, 0.0f) << "cap triangles run clockwise in (x, y)";
    // a is negative and equals twice the area, so subtracting a / 2 adds each triangle's area; the
    // total must match the square's area of 1.
    area -= a / 2;
  }
  EXPECT_FLOAT_EQ(area, 1.0f);
}

TEST(PolygonCap, RefusesRingsWithFewerThanThreeDistinctPoints) {
  // The rings are: empty, two points, points closer than a small tolerance that collapse to two, a
  // closed ring of two distinct points, and rings with NaN or infinite coordinates.
  const std::vector<std::vector<Vec2f>> rings = {
      {}, {{0, 0}, {1, 0}}, {{0, 0}, {1e-7f, 0}, {1, 0}, {1, 5e-7f}}, {{0, 0}, {1, 0}, {0, 0}},
      {{0, 0}, {1, 0}, {std::nanf(""), 1}}, {{0, 0}, {1, 0}, {INFINITY, 1}},
  };
  for (const auto& r : rings) EXPECT_FALSE(tessellate_polygon_cap(r)) << r.size() << " points";
}

TEST(Prism, LayoutOfTheClockwiseUnitSquare) {
  const vector::ExtrudedPolygon p = extrude_polygon_prism(kSquareCw, 2.0f);
  const auto cap = tessellate_polygon_cap(kSquareCw);
  // Layout: C bottom-cap vertices, C top-cap vertices, then four vertices and six indices per
  // wall, so the four walls add 16 vertices and 24 indices.
  const size_t C = cap->cap_vertices.size(), T = cap->cap_indices.size();
  ASSERT_EQ(p.positions.size(), 2 * C + 16);
  ASSERT_EQ(p.indices.size(), 2 * T + 24);
  ASSERT_EQ(p.normals.size(), p.positions.size());
  ASSERT_EQ(p.uvs.size(), p.positions.size());
  for (size_t i = 0; i < C; ++i) {
    const Vec2f q = cap->cap_vertices[i];
    // The 2D y becomes the 3D z; the bottom cap lies at y 0 and the top cap at the height 2.
    EXPECT_EQ(p.positions[i], (Vec3f{q.x, 0, q.y}));
    EXPECT_EQ(p.positions[C + i], (Vec3f{q.x, 2, q.y}));
    EXPECT_EQ(p.normals[i], (Vec3f{0, -1, 0}));
    EXPECT_EQ(p.normals[C + i], (Vec3f{0, 1, 0}));
    EXPECT_EQ(p.uvs[i], q);  // the unit square maps onto itself
  }
  for (size_t i = 0; i < T; i += 3) {
    // Both caps reuse cap_indices. The bottom swaps each triangle's second and third index to face
    // down, and the top keeps the order, offset by C.
    EXPECT_EQ(p.indices[i + 1], cap->cap_indices[i + 2]);
    EXPECT_EQ(p.indices[T + i + 1], cap->cap_indices[i + 1] + C);
  }
  // Wall k follows ring edge k of kSquareCcw, so edge (1,0)-(1,1) faces +x and edge (1,1)-(0,1)
  // faces +z. Its uvs span from u[k], v 0 to u[k + 1], v 1.
  const Vec3f walls[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
  const float u[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (size_t k = 0; k < 4; ++k) {
    const size_t b = 2 * C + 4 * k;
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(p.normals[b + j], walls[k]);
    EXPECT_EQ(p.uvs[b], (Vec2f{u[k], 0}));
    EXPECT_EQ(p.uvs[b + 3], (Vec2f{u[k + 1], 1}));
    const uint32_t w = static_cast<uint32_t>(b);
    const std::vector<uint32_t> tris(p.indices.begin() + 2 * T + 6 * k, p.indices.begin() + 2 * T + 6 * k + 6);
    EXPECT_EQ(tris, (std::vector<uint32_t>{w, w + 2, w + 1, w + 2, w + 3, w + 1}));
  }
}

TEST(Prism, EveryTriangleFacesItsNormal) {
  const std::vector<Vec2f> l_shape = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}};
  const vector::ExtrudedPolygon p = extrude_polygon_prism(l_shape, 1.5f);
  for (size_t i = 0; i < p.indices.size(); i += 3) {
    const Vec3f a = p.positions[p.indices[i]], b = p.positions[p.indices[i + 1]], c = p.positions[p.indices[i + 2]];
    // The edge cross product points out of the triangle's front, so a positive dot with its first
    // vertex's normal means the winding agrees with the normal. The L shape adds a concave corner
    // to the caps.
    EXPECT_GT(dot(cross(b - a, c - a), p.normals[p.indices[i]]), 0.0f) << "triangle " << i / 3;
  }
}

TEST(Prism, OpenAndClosedRingsGiveTheSameMesh) {
  auto closed = kSquareCcw;
  // Repeating the first point closes the ring; the closed counterclockwise ring must give the same
  // mesh as the open clockwise one.
  closed.push_back(kSquareCcw[0]);
  const auto a = extrude_polygon_prism(kSquareCw, 1.0f), b = extrude_polygon_prism(closed, 1.0f);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.indices, b.indices);
  EXPECT_EQ(a.uvs, b.uvs);
}

TEST(Prism, HeightIsUsedAsGiven) {
  // A zero height is not refused here; the prism is still built, with every vertex at y 0.
  const auto flat = extrude_polygon_prism(kSquareCw, 0.0f);
  ASSERT_FALSE(flat.positions.empty());
  for (const Vec3f& q : flat.positions) EXPECT_EQ(q.y, 0.0f);
  const auto down = extrude_polygon_prism(kSquareCw, -2.0f);
  EXPECT_EQ(down.normals, extrude_polygon_prism(kSquareCw, 2.0f).normals);  // normals keep their directions
  // An empty ring gives an empty mesh instead of failing.
  EXPECT_TRUE(extrude_polygon_prism({}, 1.0f).positions.empty());
}

TEST(ExtrudePolygon, DownwardPrismTurnsCapsAndWindingsOutward) {
  // Unlike the prism builder, extrude_polygon adjusts for a negative height, so every triangle of
  // the downward mesh still faces its normal.
  const auto up = geometry::extrude_polygon(kSquareCw, 2.0f, 1.0f).value();
  const auto down = geometry::extrude_polygon(kSquareCw, -2.0f, 1.0f).value();
  for (size_t i = 0; i < down.indices.size(); i += 3) {
    const Vec3f a = down.positions[down.indices[i]], b = down.positions[down.indices[i + 1]],
                c = down.positions[down.indices[i + 2]];
    EXPECT_GT(dot(cross(b - a, c - a), down.normals[down.indices[i]]), 0.0f) << "triangle " << i / 3;
  }
  EXPECT_EQ(down.normals.front(), (Vec3f{0, 1, 0}));  // the cap at y = 0 is now the top
  EXPECT_EQ(up.normals.front(), (Vec3f{0, -1, 0}));
  EXPECT_TRUE(down.tangents.empty());
}

TEST(ExtrudePolygon, ErrorsInOrder) {
  struct Case {
    std::vector<Vec2f> ring;
    float height;
    const char* message;
  };
  // Checks run in this order: a NaN height with two vertices still reports the vertex count, and
  // float epsilon counts as no height. Three equal points pass both checks yet yield no geometry.
  const Case cases[] = {
      {{{0, 0}, {1, 0}}, NAN, "Polygon extrusion requires at least three vertices"},
      {kSquareCw, INFINITY, "Extrusion height must be finite"},
      {kSquareCw, 1.1920929e-7f, "Extrusion height must be non-zero to generate volume"},
      {{{1, 1}, {1, 1}, {1, 1}}, 1.0f, "Extrusion produced no geometry, check input winding and height"},
  };
  for (const Case& c : cases) {
    const auto r = geometry::extrude_polygon(c.ring, c.height, 1.0f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace mervane
