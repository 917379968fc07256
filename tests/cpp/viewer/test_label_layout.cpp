// Screen-space label layout on plain values: placement, collisions, fading,
// halo copies and the glyph quads, with an identity view-projection so that
// an anchor (x, y, z) projects to normalised (x, y) and depth z.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "labels/manager.hpp"
#include "viewer/labels/layout.hpp"

namespace mervane::viewer {
namespace {

// 'A' and 'B': 10 px glyphs at font size 10 (scale 1 at size 10); no space glyph.
LabelManager manager_with_atlas() {
  LabelManager m;
  m.viewport = {200.0f, 100.0f};
  m.atlas.font_size = 10.0f;
  AtlasGlyph a;
  a.code_point = 'A';
  a.uv = {0.0f, 0.0f, 0.25f, 0.5f};
  a.w = 8.0f;
  a.h = 10.0f;
  a.ox = 1.0f;
  a.oy = 0.0f;
  a.adv = 10.0f;
  AtlasGlyph b = a;
  b.code_point = 'B';
  b.uv = {0.25f, 0.0f, 0.5f, 0.5f};
  m.atlas.glyphs = {{'A', a}, {'B', b}};
  return m;
}

// The eye far below: every anchor near the origin is ~90 degrees up, no fade.
const LabelCamera kCamera{mat4_identity(), {0.0f, -1000.0f, 0.0f}};

struct Spec {
  std::string text;
  std::array<float, 3> anchor;
  int32_t priority = 0;
  std::array<float, 2> offset{0.0f, 0.0f};
  float halo_width = 0.0f;
};

uint64_t add(LabelManager& m, const Spec& s) {
  Label l;
  l.id = m.take_id();
  l.text = s.text;
  l.world_position = s.anchor;
  l.style.size = 10.0f;
  l.style.priority = s.priority;
  l.style.offset = s.offset;
  l.style.halo_width = s.halo_width;
  l.style.color = {0.2f, 0.4f, 0.6f, 1.0f};
  m.point_labels.emplace(l.id, l);
  return l.id;
}

TEST(LabelLayout, PlacementAndCollisionTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Spec> labels;
    std::vector<bool> visible;  // per label, in adding order
  } cases[] = {
      {"higher priority wins the same anchor", {{"AB", {0, 0, 0.5f}, 1}, {"AB", {0, 0, 0.5f}, 2}}, {false, true}},
      {"touching edges do not collide", {{"A", {0, 0, 0.5f}}, {"A", {0.1f, 0, 0.5f}}}, {true, true}},
      {"one pixel of overlap collides", {{"A", {0, 0, 0.5f}, 1}, {"A", {0.09f, 0, 0.5f}}}, {true, false}},
      {"box past the right edge is clamped and placed", {{"AB", {0.99f, 0, 0.5f}}}, {true}},
      {"anchor just outside the view is laid out", {{"AB", {1.05f, 0, 0.5f}}}, {true}},
      {"anchor beyond 1.1 is hidden", {{"AB", {1.15f, 0, 0.5f}}}, {false}},
      {"box wholly outside the viewport is hidden", {{"AB", {0, 0, 0.5f}, 0, {500, 0}}}, {false}},
      {"depth outside 0..1 is hidden", {{"A", {0, 0, 1.5f}}, {"A", {0.5f, 0, -0.1f}}}, {false, false}},
      {"text without glyphs measures zero wide", {{"", {0, 0, 0.5f}}, {"zz", {0.5f, 0, 0.5f}}}, {false, false}},
      {"NaN anchor is left out", {{"A", {nan, 0, 0.5f}}, {"A", {0.5f, nan, 0.5f}}}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelManager m = manager_with_atlas();
    std::vector<uint64_t> ids;
    for (const Spec& s : c.labels) ids.push_back(add(m, s));
    layout_labels(m, kCamera, {});
    size_t shown = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(m.point_labels.at(ids[i]).visible, c.visible[i]) << "label " << i;
      shown += c.visible[i];
    }
    EXPECT_EQ(m.placed.size(), shown);
  }
}

TEST(LabelLayout, ScreenPositionBoxAndQuads) {
  LabelManager m = manager_with_atlas();
  // "A B": A, a missing space (0.3 x size), B; 23 px wide, 10 high.
  const uint64_t id = add(m, {"A B", {0.5f, 0.5f, 0.25f}, 0, {3.0f, -2.0f}});
  layout_labels(m, kCamera, {});
  const Label& l = m.point_labels.at(id);
  ASSERT_TRUE(l.screen_position);
  EXPECT_FLOAT_EQ((*l.screen_position)[0], 153.0f);  // (0.5 + 1) / 2 x 200 + 3
  EXPECT_FLOAT_EQ((*l.screen_position)[1], 23.0f);   // (1 - 0.5) / 2 x 100 - 2
  EXPECT_FLOAT_EQ(l.depth, 0.25f);
  EXPECT_FLOAT_EQ(l.opacity, 1.0f);

  const auto hits = query_label_rects(m, {141.5f, 18.0f, 141.6f, 18.1f});  // just inside the box's corner
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], id);
  EXPECT_TRUE(query_label_rects(m, {100.0f, 60.0f, 104.0f, 64.0f}).empty());

  ASSERT_EQ(m.glyph_instances.size(), 2u);  // no halo: one quad per glyph
  const auto& a = m.glyph_instances[0];
  const auto& b = m.glyph_instances[1];
  // Pen from the box's top-left (141.5, 18); x offset 1; B after A's advance and the space.
  EXPECT_FLOAT_EQ(a.rect_min[0], 142.5f);
  EXPECT_FLOAT_EQ(a.rect_min[1], 18.0f);
  EXPECT_FLOAT_EQ(a.rect_max[0], 150.5f);
  EXPECT_FLOAT_EQ(a.rect_max[1], 28.0f);
  EXPECT_FLOAT_EQ(b.rect_min[0], 155.5f);
  EXPECT_FLOAT_EQ(b.uv_min[0], 0.25f);
  EXPECT_FLOAT_EQ(b.uv_max[1], 0.5f);
  EXPECT_FLOAT_EQ(b.color[2], 0.6f);
}

TEST(LabelLayout, HaloCopiesComeFirstInTheFixedOrder) {
  LabelManager m = manager_with_atlas();
  add(m, {"AB", {0, 0, 0.5f}, 0, {0, 0}, 2.0f});
  layout_labels(m, kCamera, {});
  ASSERT_EQ(m.glyph_instances.size(), 18u);  // nine passes of two glyphs
  const float text_x = m.glyph_instances[16].rect_min[0], text_y = m.glyph_instances[16].rect_min[1];
  const float shifts[8][2] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}};
  for (int p = 0; p < 8; ++p) {
    const auto& q = m.glyph_instances[2 * p];
    EXPECT_FLOAT_EQ(q.rect_min[0], text_x + shifts[p][0]) << "pass " << p;
    EXPECT_FLOAT_EQ(q.rect_min[1], text_y + shifts[p][1]) << "pass " << p;
    EXPECT_FLOAT_EQ(q.color[3], 0.8f);  // the halo colour as stored
  }
  EXPECT_FLOAT_EQ(m.glyph_instances[17].color[0], 0.2f);
}

TEST(LabelLayout, HorizonFadeSelectionBudgetAndZoom) {
  LabelManager m = manager_with_atlas();
  // At the eye's height: elevation 0, fully transparent, yet placed and blocking.
  const LabelCamera level{mat4_identity(), {0.0f, 0.0f, -5.0f}};
  const uint64_t faded = add(m, {"AB", {0, 0, 0.5f}, 5});
  const uint64_t blocked = add(m, {"AB", {0, 0, 0.5f}, 1});
  layout_labels(m, level, {});
  EXPECT_TRUE(m.point_labels.at(faded).visible);
  EXPECT_FLOAT_EQ(m.point_labels.at(faded).opacity, 0.0f);
  EXPECT_FLOAT_EQ(m.point_labels.at(faded).horizon_angle, 0.0f);
  EXPECT_FALSE(m.point_labels.at(blocked).visible);
  EXPECT_FLOAT_EQ(m.glyph_instances.back().color[3], 0.0f);

  // Selected (by the id's low 32 bits): the highlight at full opacity.
  layout_labels(m, level, {static_cast<uint32_t>(faded)});
  const auto& q = m.glyph_instances.back();
  EXPECT_EQ((std::array<float, 4>{q.color[0], q.color[1], q.color[2], q.color[3]}),
            (std::array<float, 4>{1.0f, 0.8f, 0.0f, 1.0f}));

  // Half the fade angle up: half the colour's alpha.
  Label& l = m.point_labels.at(faded);
  l.world_position = {0.0f, 5.5f * std::tan(2.5f * 0.017453292f), 0.5f};  // 5.5 from the eye
  layout_labels(m, level, {});
  EXPECT_NEAR(l.opacity, 0.5f, 1e-4f);

  // No budget: nothing placed, no quads; positions of budget-hidden labels stay.
  m.max_visible = 0;
  layout_labels(m, kCamera, {});
  EXPECT_TRUE(m.glyph_instances.empty());
  EXPECT_EQ(m.placed.size(), 0u);
  EXPECT_FALSE(l.visible);
  EXPECT_TRUE(l.screen_position);

  // Outside the zoom range: hidden and unpositioned.
  m.max_visible = 500;
  m.zoom = 0.5f;
  l.style.min_zoom = 1.0f;
  layout_labels(m, kCamera, {});
  EXPECT_FALSE(l.visible);
  EXPECT_FALSE(l.screen_position);
}

TEST(LabelLayout, DisabledKeepsTheLastLayoutAndNoAtlasEmptiesTheQuads) {
  LabelManager m = manager_with_atlas();
  add(m, {"A", {0, 0, 0.5f}});
  layout_labels(m, kCamera, {});
  ASSERT_EQ(m.glyph_instances.size(), 1u);
  m.enabled = false;
  m.point_labels.clear();
  layout_labels(m, kCamera, {});
  EXPECT_EQ(m.glyph_instances.size(), 1u);
  EXPECT_EQ(m.placed.size(), 1u);

  m.enabled = true;
  m.atlas.glyphs.clear();
  layout_labels(m, kCamera, {});
  EXPECT_TRUE(m.glyph_instances.empty());
}

}  // namespace
}  // namespace mervane::viewer
