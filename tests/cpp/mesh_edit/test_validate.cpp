/*
 * Tests grid_key quantisation, first_occurrence grouping and validate_mesh. validate_mesh reports
 * its issues in a fixed pass order: out-of-range indices, degenerate triangles, duplicate vertices
 * by grid cell, then edges used by more than two triangles. It also fills statistics. describe
 * flattens the issue variants into one string, so each table case compares against a single line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mesh_edit/grid_key.hpp"
#include "mesh_edit/validate.hpp"

using namespace mervane;
using namespace mervane::mesh_edit;

namespace {

// A compact text of an issue list, for table comparisons.
std::string describe(const std::vector<MeshIssue>& issues) {
  std::string s;
  for (const MeshIssue& issue : issues) {
    // A space goes only between items, so an empty list yields an empty string, which is how the
    // tables write a clean mesh.
    if (!s.empty()) s += " ";
    if (auto* i = std::get_if<IndexOutOfBounds>(&issue)) s += "oob" + std::to_string(i->index);
    if (auto* d = std::get_if<DegenerateTriangle>(&issue)) s += "deg" + std::to_string(d->triangle);
    if (auto* d = std::get_if<DuplicateVertex>(&issue))
      s += "dup" + std::to_string(d->first) + "/" + std::to_string(d->duplicate);
    if (auto* e = std::get_if<NonManifoldEdge>(&issue))
      s += "edge" + std::to_string(e->edge[0]) + "-" + std::to_string(e->edge[1]) + "x" + std::to_string(e->count);
  }
  return s;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(GridKey, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    float c, spacing;
    int64_t key;
  };
  // The key is c / spacing rounded half away from zero: 5.1e-7 / 1e-6 = 0.51 gives 1, and -2.5
  // gives -3. NaN maps to 0, and huge quotients saturate. A zero spacing gives 1/0 = inf, which
  // saturates to INT64_MAX, or 0/0 = NaN, which gives 0.
  const Case cases[] = {
      {4e-7f, 1e-6f, 0},      {4.9e-7f, 1e-6f, 0},   {5.1e-7f, 1e-6f, 1},
      {-5.1e-7f, 1e-6f, -1},  {2.5f, 1.0f, 3},       {-2.5f, 1.0f, -3},
      {kNaN, 1e-6f, 0},       {1e30f, 1e-6f, INT64_MAX}, {-1e30f, 1e-6f, INT64_MIN},
      {1.0f, 0.0f, INT64_MAX}, {0.0f, 0.0f, 0},  // a zero spacing gives inf or NaN quotients
  };
  for (const Case& c : cases) EXPECT_EQ(grid_key({c.c, 0, 0}, c.spacing)[0], c.key) << c.c << " / " << c.spacing;
}

TEST(FirstOccurrence, PointsEveryKeyAtItsEarliestCopy) {
  // Enough keys for many buckets, each value repeated at scattered places.
  std::vector<uint64_t> keys;
  // (i * 7919) % 12345 repeats values at scattered places. Each result is checked against a linear
  // search of the prefix up to i.
  for (uint64_t i = 0; i < 50000; ++i) keys.push_back((i * 7919) % 12345);
  const std::vector<uint32_t> first = first_occurrence<uint64_t>(keys.size(), [&](size_t i) { return keys[i]; });
  ASSERT_EQ(first.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t expected = std::find(keys.begin(), keys.begin() + i + 1, keys[i]) - keys.begin();
    ASSERT_EQ(first[i], expected) << i;
  }
  const std::vector<GridKey> grid{{1, 2, 3}, {1, 2, 4}, {1, 2, 3}, {INT64_MIN, 0, 0}, {INT64_MIN, 0, 0}};
  EXPECT_EQ(first_occurrence<GridKey>(grid.size(), [&](size_t i) { return grid[i]; }),
            (std::vector<uint32_t>{0, 1, 0, 3, 3}));
  EXPECT_TRUE(first_occurrence<uint64_t>(0, [](size_t) { return uint64_t{0}; }).empty());
}

TEST(ValidateMesh, ReportsIssuesInPassOrder) {
  struct Case {
    const char* what;
    std::vector<Vec3f> p;
    std::vector<uint32_t> idx;
    std::string issues;
  };
  const std::vector<Vec3f> tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Vec3f> quad{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  // An index outside any full triangle is only range-checked. A triangle with a bad index gets no
  // area check and adds no edges, but a repeated index still marks it degenerate. Legs of 5e-4
  // give area 1.25e-7 and count as degenerate; legs of 1e-2 give 5e-5 and pass. The values 4.9e-7
  // and 5.1e-7 fall in cells 0 and 1. In the last case, triangle 4 repeats index 2, vertex 5
  // repeats vertex 0, and triangles 1 to 3 share edge 0-1.
  const Case cases[] = {
      {"clean triangle", tri, {0, 1, 2}, ""},
      {"empty", {}, {}, ""},
      {"no vertices, one triangle", {}, {0, 1, 2}, "oob0 oob1 oob2"},
      {"trailing entry is range-checked only", tri, {0, 1, 2, 7}, "oob7"},
      {"repeated index", tri, {0, 0, 1}, "deg0"},
      {"out of range: no degenerate, no edges", tri, {0, 1, 5}, "oob5"},
      {"repeated out-of-range entries each reported", tri, {9, 9, 1}, "oob9 oob9 deg0"},
      {"collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 1, 2}, "deg0"},
      {"tiny area", {{0, 0, 0}, {5e-4f, 0, 0}, {0, 5e-4f, 0}}, {0, 1, 2}, "deg0"},
      {"area just above the floor", {{0, 0, 0}, {1e-2f, 0, 0}, {0, 1e-2f, 0}}, {0, 1, 2}, ""},
      {"same grid cell", {{0, 0, 0}, {4e-7f, 0, 0}, {0, 1, 0}}, {0, 1, 2}, "deg0 dup0/1"},
      {"neighbouring grid cells", {{4.9e-7f, 0, 0}, {5.1e-7f, 0, 0}, {0, 1, 0}}, {}, ""},
      {"three at one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {}, "dup0/1 dup0/2"},
      {"NaN vertex keys to the origin", {{0, 0, 0}, {kNaN, kNaN, kNaN}}, {}, "dup0/1"},
      {"edge shared by three triangles, mixed directions", quad, {0, 1, 2, 1, 0, 3, 0, 1, 4}, "edge0-1x3"},
      {"edge shared by two triangles", quad, {0, 1, 2, 1, 0, 3}, ""},
      {"degenerate by area still counts edges", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {0, 1, 2, 1, 0, 3, 0, 1, 4}, "deg0 edge0-1x3"},
      {"one of each, pass order",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0, 0, 0}},
       {0, 1, 9, 0, 1, 2, 1, 0, 3, 0, 1, 4, 2, 2, 3},
       "oob9 deg4 dup0/5 edge0-1x3"},
  };
  for (const Case& c : cases) {
    ValidationReport r = validate_mesh(c.p, c.idx);
    EXPECT_EQ(describe(r.issues), c.issues) << c.what;
    // ok() is true exactly when no issue is listed.
    EXPECT_EQ(r.ok(), c.issues.empty()) << c.what;
  }
}

TEST(ValidateMesh, NonManifoldEdgesComeOutSortedByLowThenHigh) {
  // A fan of three triangles around each of the edges (2, 5) and (0, 7).
  std::vector<Vec3f> p;
  for (int i = 0; i < 12; ++i) p.push_back({float(i), float(i * i % 7), float(i % 3)});
  const std::vector<uint32_t> idx{5, 2, 8, 2, 5, 9, 5, 2, 10, 7, 0, 8, 0, 7, 9, 7, 0, 11};
  // Edge (2,5) appears first in the indices, yet (0,7) is reported first. Edges are ordered by low
  // then high vertex, whichever way each edge runs.
  EXPECT_EQ(describe(validate_mesh(p, idx).issues), "edge0-7x3 edge2-5x3");
}

TEST(ValidateMesh, Statistics) {
  const float inf = std::numeric_limits<float>::infinity();
  {
    // With no vertices, both counts and the box are zero even when indices are present. Otherwise
    // the triangle count ignores the trailing entry, and the box skips NaN per component. A
    // component that is NaN in every vertex leaves +inf and -inf.
    ValidationReport r = validate_mesh({}, std::vector<uint32_t>{0, 1, 2});
    EXPECT_EQ(r.stats.vertex_count, 0u);
    EXPECT_EQ(r.stats.triangle_count, 0u);
    EXPECT_EQ(r.stats.bbox_min, (Vec3f{0, 0, 0}));
    EXPECT_EQ(r.stats.bbox_max, (Vec3f{0, 0, 0}));
  }
  {
    const std::vector<Vec3f> p{{kNaN, 1, -2}, {3, kNaN, 4}, {-1, 2, kNaN}};
    ValidationReport r = validate_mesh(p, std::vector<uint32_t>{0, 1, 2, 0});
    EXPECT_EQ(r.stats.vertex_count, 3u);
    EXPECT_EQ(r.stats.triangle_count, 1u);
    EXPECT_EQ(r.stats.bbox_min, (Vec3f{-1, 1, -2}));
    EXPECT_EQ(r.stats.bbox_max, (Vec3f{3, 2, 4}));
  }
  {
    const std::vector<Vec3f> p{{kNaN, 0, 0}};
    ValidationReport r = validate_mesh(p, {});
    EXPECT_EQ(r.stats.bbox_min.x, inf);
    EXPECT_EQ(r.stats.bbox_max.x, -inf);
  }
}
