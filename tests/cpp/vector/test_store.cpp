// The store's own checks, including the texts Python's array readers reach first.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vector/store.hpp"

using namespace mervane::vector;

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
// Three vertices is the smallest ring the polygon checks accept.
const Ring kTri{{0, 0}, {1, 0}, {0, 1}};

}  // namespace

// In the third case, hole 0 has a NaN and hole 1 is too short, and the NaN is reported. In the
// fourth case the order is reversed, and hole 0's length error wins. So each hole is checked
// completely before the next one. -kNan prints as NaN. display() adds the "Upload error: " prefix.
TEST(VectorStore, PolygonChecksRunExteriorThenEachHoleInOrder) {
  struct Case {
    PolygonDef def;
    const char* text;
  } cases[] = {
      {{{{0, 0}, {kNan, 3}, {1, 1}}, {}, {}}, "Polygon exterior vertex 1 has non-finite coordinates: (NaN, 3)"},
      {{kTri, {kTri, {{0, 0}, {1, 0}, {0.5f, -kNan}}}, {}},
       "Polygon hole 1 vertex 2 has non-finite coordinates: (0.5, NaN)"},
      {{kTri, {{{kNan, 0}, {1, 0}, {0, 1}}, {{0, 0}}}, {}},
       "Polygon hole 0 vertex 0 has non-finite coordinates: (NaN, 0)"},
      {{kTri, {{{0, 0}}, {{kNan, 0}, {1, 0}, {0, 1}}}, {}}, "Polygon hole 0 must have at least 3 vertices"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh store, so the count of 0 shows that a refused polygon stores nothing.
    VectorApi store;
    auto ids = store.add_polygons({c.def});
    ASSERT_FALSE(ids) << c.text;
    EXPECT_EQ(ids.error().display(), std::string("Upload error: ") + c.text);
    EXPECT_EQ(store.feature_counts().polygons, 0u);
  }
}

TEST(VectorStore, DefinitionsBeforeARefusedOneStayAndTakeTheOnlyIds) {
  VectorApi store;
  // Traced: kTri and the two-point line are stored, the one-point line is refused, and the kTri
  // after it is never reached. message() gives the text without the display prefix.
  auto ids = store.add_polylines({{kTri, {}}, {{{0, 0}, {2, 2}}, {}}, {{{0, 0}}, {}}, {kTri, {}}});
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().message(), "Polyline must have at least 2 vertices");
  EXPECT_EQ(store.feature_counts().polylines, 2u);
  auto next = store.add_points({{{0, 0}, {.point_size = 1.0f}}});
  ASSERT_TRUE(next);
  // Two definitions stored before this one and the point gets 3, so the refused and unreached
  // definitions use no ids.
  EXPECT_EQ(next->at(0), 3u);
  // Clearing removes the features but not the id counter, so the graph gets 4 rather than starting
  // again.
  store.clear_features();
  auto after_clear = store.add_graph({{0, 0}}, {{0, 0}}, {}, {});
  ASSERT_TRUE(after_clear);
  EXPECT_EQ(*after_clear, 4u);
  const FeatureCounts c = store.feature_counts();
  EXPECT_EQ(c.polygons + c.polylines + c.points, 0u);
  EXPECT_EQ(c.graphs, 1u);
}

// Texts that Python's own array checks reach first, so only the store shows them.
TEST(VectorStore, NonFiniteCoordinatesNameTheFirstBadVertex) {
  VectorApi store;
  // Vertices 2 and 3 are both non-finite, and only the first of them is named.
  auto line = store.add_polylines({{{{0, 0}, {1, 1}, {kNan, 2}, {kNan, kNan}}, {}}});
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().display(), "Upload error: Polyline vertex 2 has non-finite coordinates: (NaN, 2)");
  auto graph = store.add_graph({{0, 0}, {1, -std::numeric_limits<float>::infinity()}}, {{0, 5}}, {}, {});
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error().display(), "Upload error: Graph node 1 has non-finite coordinates: (1, -inf)");
  // Points are taken one at a time: the first is kept, and the second is refused with its own
  // coordinates.
  auto points = store.add_points({{{0, 0}, {.point_size = 1.0f}}, {{kNan, 0}, {.point_size = 1.0f}}});
  ASSERT_FALSE(points);
  EXPECT_EQ(points.error().display(), "Upload error: Point has non-finite coordinates: (NaN, 0)");
  const FeatureCounts c = store.feature_counts();
  EXPECT_EQ(c.polylines + c.graphs, 0u);
  EXPECT_EQ(c.points, 1u);  // the point before the refused one stays
}
