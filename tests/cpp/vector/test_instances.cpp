// Instance records and the CPU checks of the line and point renderers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "vector/line_renderer.hpp"
#include "vector/point_config.hpp"
#include "vector/point_renderer.hpp"

using namespace mervane::vector;

TEST(VectorInstances, RecordLayoutsMatchTheShaderVertexLayouts) {
  // These sizes and offsets fix the byte layout of each record, so reordering a field or changing
  // its type fails here. LineInstance puts its colour in bytes 20 to 36 and miter_limit at 36, and
  // its 48-byte size leaves 8 bytes after that.
  EXPECT_EQ(sizeof(LineInstance), 48u);
  EXPECT_EQ(offsetof(LineInstance, start_pos), 0u);
  EXPECT_EQ(offsetof(LineInstance, end_pos), 8u);
  EXPECT_EQ(offsetof(LineInstance, width), 16u);
  EXPECT_EQ(offsetof(LineInstance, color), 20u);
  EXPECT_EQ(offsetof(LineInstance, miter_limit), 36u);
  EXPECT_EQ(sizeof(PointInstance), 44u);
  EXPECT_EQ(offsetof(PointInstance, size), 8u);
  EXPECT_EQ(offsetof(PointInstance, color), 12u);
  EXPECT_EQ(offsetof(PointInstance, rotation), 28u);
  EXPECT_EQ(offsetof(PointInstance, uv_offset), 32u);
  EXPECT_EQ(sizeof(LineUniform), 128u);
  EXPECT_EQ(sizeof(PointUniform), 112u);
}

namespace {

// Every test line gets the same stroke colour, whose alpha of 0.4 the segment test reads back.
// Only the width varies.
LineDef line(std::vector<Vec2> path, float width = 2.0f) {
  LineDef d;
  d.path = std::move(path);
  d.style.stroke_color = {0.1f, 0.2f, 0.3f, 0.4f};
  d.style.stroke_width = width;
  return d;
}

}  // namespace

TEST(VectorInstances, SegmentsSkipDegeneratePairsAndKeepPathOrder) {
  // Traced: the first path gives (0,0)-(1,0), then a zero-length (1,0)-(1,0) that is dropped, then
  // (1,0)-(1,1). The second path has only a zero-length pair, and the third gives one segment.
  // That makes three segments, in path order.
  auto built = build_line_instances({line({{0, 0}, {1, 0}, {1, 0}, {1, 1}}, 3.0f), line({{5, 5}, {5, 5}}),
                                     line({{-1, -1}, {2, 2}})});
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(built->size(), 3u);
  const auto& s = *built;
  EXPECT_EQ(s[0].end_pos[0], 1.0f);
  EXPECT_EQ(s[1].start_pos[0], 1.0f);
  EXPECT_EQ(s[1].end_pos[1], 1.0f);
  EXPECT_EQ(s[2].start_pos[0], -1.0f);
  EXPECT_EQ(s[0].width, 3.0f);
  EXPECT_EQ(s[0].color[3], 0.4f);
  // line() never sets the miter limit, so this 4 comes from the default style.
  EXPECT_EQ(s[0].miter_limit, 4.0f);
}

// A valid line comes before each short one, so the whole build fails on the later path. The
// message gives the short path's own point count, including 0 for an empty path.
TEST(VectorInstances, ShortPathsAreRefusedWithTheirPointCount) {
  struct Case {
    std::vector<Vec2> path;
    const char* text;
  } cases[] = {{{{0, 0}}, "Polyline must have at least 2 points, got 1"},
               {{}, "Polyline must have at least 2 points, got 0"}};
  for (const Case& c : cases) {
    auto built = build_line_instances({line({{0, 0}, {1, 1}}), line(c.path)});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.text);
  }
}

namespace {

PointDef point(float x, float y, float size, Rgba colour = {1, 1, 1, 1}) {
  PointDef p;
  p.x = x;
  p.y = y;
  p.style.point_size = size;
  p.style.fill_color = colour;
  return p;
}

}  // namespace

// Most cases put a colour error on an earlier point and a coordinate or size error on a later one,
// and expect the later text. This shows that every point's coordinates and size are checked before
// any colour. -0.0 counts as an in-range component, and the smallest subnormal counts as a
// positive, finite size. Colour errors give the instance index and the component index, both
// counted from 0.
TEST(VectorInstances, PointChecksRunCoordinatesAndSizesBeforeColours) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<PointDef> points;
    const char* text;  // null: accepted
  } cases[] = {
      {{point(0, 0, 1, {-0.0f, 0, 1, 1}), point(0, 0, std::numeric_limits<float>::denorm_min())}, nullptr},
      {{point(0, 0, 1, {1.5f, 0, 0, 1}), point(0, 0, -1)}, "Point size must be positive and finite, got -1"},
      {{point(0, 0, 1, {1.5f, 0, 0, 1}), point(nan, 0, 1)}, "Point has non-finite coordinates: (NaN, 0)"},
      {{point(0, 0, 1), point(0, 0, 1, {0, 0, 1.5f, 1})}, "Instance 1 has invalid color component 2: 1.5"},
      {{point(0, 0, 1, {0, -0.25f, 0, 1})}, "Instance 0 has invalid color component 1: -0.25"},
      {{point(0, 0, 1, {0, 0, 0, nan})}, "Instance 0 has invalid color component 3: NaN"},
      {{point(0, 0, inf)}, "Point size must be positive and finite, got inf"},
  };
  for (const Case& c : cases) {
    auto built = build_point_instances(c.points);
    // A null text means the build must succeed.
    if (!c.text) {
      EXPECT_TRUE(built) << built.error();
      continue;
    }
    ASSERT_FALSE(built) << c.text;
    EXPECT_EQ(built.error(), c.text);
  }
}

TEST(VectorInstances, PointConfigStoresModeUnchangedAndThresholdAtLeastZero) {
  // The point render config is state shared across the process. It is saved here and put back at
  // the end so later tests see the original values.
  const PointRenderConfig before = point_render_config();
  struct Case {
    float given, stored;
  } cases[] = {{-3.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {2.5f, 2.5f},
               {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}};
  for (const Case& c : cases) {
    set_point_lod_threshold(c.given);
    EXPECT_EQ(point_render_config().lod_threshold, c.stored) << c.given;
  }
  // The shape mode is stored with no range check, so 99 reads back as 99.
  set_point_shape_mode(99);
  EXPECT_EQ(point_render_config().shape_mode, 99u);
  set_point_shape_mode(before.shape_mode);
  set_point_lod_threshold(before.lod_threshold);
}
