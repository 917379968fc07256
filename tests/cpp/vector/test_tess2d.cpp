// The even-odd fill tessellator: clean, consistently wound triangle meshes
// covering exactly the filled area.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "vector/tess2d.hpp"

using mervane::Vec2f;
using namespace mervane::vector;

namespace {

using Ring = std::vector<Vec2f>;

// Positive when a, b, c turn counter-clockwise. The differences are taken in double, so the
// products do not round in float.
double twice_area(Vec2f a, Vec2f b, Vec2f c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// Checks the mesh invariants and returns its area.
double checked_area(const Tessellation& t) {
  EXPECT_EQ(t.indices.size() % 3, 0u);
  std::set<std::pair<float, float>> positions;
  // Two vertices at the same position would mean equal input points were not merged.
  for (Vec2f p : t.vertices) EXPECT_TRUE(positions.insert({p.x, p.y}).second) << "two vertices at one position";
  // With consistent winding, a shared edge is used once in each direction, so each directed edge
  // can appear at most once.
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  double area = 0;
  for (size_t i = 0; i < t.indices.size(); i += 3) {
    const uint32_t a = t.indices[i], b = t.indices[i + 1], c = t.indices[i + 2];
    EXPECT_LT(std::max({a, b, c}), t.vertices.size());
    const double twice = twice_area(t.vertices[a], t.vertices[b], t.vertices[c]);
    // Strict positivity rejects clockwise triangles and also zero-area slivers.
    EXPECT_GT(twice, 0.0) << "triangle " << i / 3 << " is clockwise or has no area";
    area += twice / 2;
    for (auto e : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
      EXPECT_EQ(++directed[e], 1) << "edge used twice in one direction: winding is inconsistent";
  }
  return area;
}

mervane::Result<Tessellation, std::string> fill(std::initializer_list<Ring> rings) {
  // The spans only borrow the rings, which live until the end of the caller's full expression, so
  // they are used only during this call.
  std::vector<std::span<const Vec2f>> contours(rings.begin(), rings.end());
  return tessellate_even_odd(contours);
}

}  // namespace

TEST(Tess2d, FillsEachShapeWithCleanTriangles) {
  struct Case {
    const char* name;
    std::vector<Ring> rings;
    double area;
  };
  const Ring square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  // Expected areas: L = 4 - 1 = 3; U = 9 - 2 = 7; collinear box = 3 x 2 = 6; holed square = 16 - 4
  // = 12. A disjoint second ring is filled under even-odd, giving 16 + 1 = 17, and the bow tie is
  // two unit triangles, giving 2.
  const Case cases[] = {
      {"clockwise L with a collinear diagonal", {{{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}}, 3},
      {"U shape", {{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}}, 7},
      {"collinear runs on every side", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}}, 6},
      {"square with a hole", {square, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, 12},
      {"hole outside is filled", {square, {{5, 0}, {6, 0}, {6, 1}, {5, 1}}}, 17},
      {"self-crossing bow tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, 2},
      {"star crossings, even-odd centre open", {{{0, 0}, {3, 6}, {6, 0}, {0, 4}, {6, 4}}}, 0},  // invariants only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::span<const Vec2f>> contours(c.rings.begin(), c.rings.end());
    auto t = tessellate_even_odd(contours);
    ASSERT_TRUE(t) << t.error();
    ASSERT_FALSE(t->indices.empty());
    const double area = checked_area(*t);
    // An area of 0 marks a case that is checked only for the mesh invariants.
    if (c.area > 0) {
      EXPECT_NEAR(area, c.area, 1e-5);
    }
  }
}

TEST(Tess2d, CollinearDiagonalIsFlippedNotKept) {
  // GLU joins (0,2), (1,1), (2,0) into one zero-area triangle here.
  auto t = fill({{{2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}});
  ASSERT_TRUE(t);
  // All six corners are kept, and their four triangles use 12 indices while covering the L's area
  // of 3.
  EXPECT_NEAR(checked_area(*t), 3.0, 1e-9);
  EXPECT_EQ(t->vertices.size(), 6u);
  EXPECT_EQ(t->indices.size(), 12u);  // four triangles of a hexagon
}

TEST(Tess2d, EmptyAndDegenerateInputsGiveNoTriangles) {
  // No contours, three collinear points and a two-point ring all give an empty mesh, with no
  // vertices left over as well as no triangles.
  for (auto t : {fill({}), fill({{{0, 0}, {1, 0}, {2, 0}}}), fill({{{0, 0}, {1, 1}}})}) {
    ASSERT_TRUE(t) << t.error();
    EXPECT_TRUE(t->indices.empty());
    EXPECT_TRUE(t->vertices.empty());
  }
}

TEST(Tess2d, NonFiniteCoordinatesAreErrors) {
  auto t = fill({{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {NAN, 1}, {1, 1}}});
  ASSERT_FALSE(t);
  // The contour and point indices both count from 0, and an infinite coordinate is refused just
  // like a NaN.
  EXPECT_EQ(t.error(), "contour 1 point 1 is not finite: (NaN, 1)");
  EXPECT_FALSE(fill({{{0, 0}, {INFINITY, 0}, {1, 1}}}));
}

TEST(Tess2d, RandomRingsOnACoarseGridStayClean) {
  // Small integer grids give collinear runs, repeated points and crossings.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(0, 4), count(3, 12);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<Ring> rings(1 + trial % 2);
    for (Ring& r : rings) {
      r.resize(count(rng));
      for (Vec2f& p : r) p = {float(coord(rng)), float(coord(rng))};
    }
    std::vector<std::span<const Vec2f>> contours(rings.begin(), rings.end());
    auto t = tessellate_even_odd(contours);
    ASSERT_TRUE(t) << "trial " << trial << ": " << t.error();
    SCOPED_TRACE(trial);
    const double area = checked_area(*t);
    // Every coordinate lies in 0..4, so no fill can cover more than the 4 x 4 box, which has area
    // 16.
    EXPECT_LE(area, 16.0 + 1e-9);
  }
}
