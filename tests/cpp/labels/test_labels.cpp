// Label ids, text measurement and the metrics-text scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "labels/atlas.hpp"
#include "labels/manager.hpp"

using namespace mervane;

namespace {

// An atlas of font size 32 with one glyph for 'A'.
AtlasMetrics atlas_with_a(float adv, float h) {
  // Only w, h and adv are set, so the glyph's offsets and UVs keep their defaults.
  AtlasMetrics m;
  AtlasGlyph g;
  g.code_point = 'A';
  g.w = 18;
  g.h = h;
  g.adv = adv;
  m.glyphs['A'] = g;
  return m;
}

}  // namespace

// add_label and take_id take ids from one counter that only grows.
TEST(LabelManager, PointAndLineLabelsShareOneGrowingCounter) {
  LabelManager labels;
  // The first id, 1, goes to the line label.
  EXPECT_EQ(add_label(labels, "road", {{0, 0, 0}, {1, 0, 0}}, LabelStyle{}, 5.0f, 1), 1u);
  const uint64_t point_id = labels.take_id();
  EXPECT_EQ(point_id, 2u);
  Label point;
  point.text = "summit";
  point.id = point_id;
  labels.point_labels.emplace(point_id, point);
  labels.line_labels.clear();
  // Clearing the line labels does not reset the counter, so the next label gets 3; an empty point
  // list and zero values are accepted.
  EXPECT_EQ(add_label(labels, "river", {}, LabelStyle{}, 0.0f, 0), 3u);

  const LineLabel& line = labels.line_labels.at(3);
  EXPECT_EQ(line.text, "river");
  EXPECT_EQ(line.along, 0);
  EXPECT_TRUE(line.visible);
  ASSERT_NE(find_label(labels, 2), nullptr);
  EXPECT_EQ(find_label(labels, 2)->text, "summit");
  EXPECT_EQ(find_label(labels, 3), nullptr) << "line labels are not searched";
  EXPECT_EQ(find_label(LabelManager{}, 1), nullptr);
}

TEST(LabelManager, StartsWithTheViewerDefaults) {
  LabelManager labels;
  EXPECT_EQ(labels.next_id, 1u);
  EXPECT_EQ(labels.max_visible, 500u);
  EXPECT_EQ(labels.zoom, 1.0f);
  EXPECT_TRUE(labels.enabled);
  EXPECT_FALSE(labels.atlas.texture);
  EXPECT_TRUE(labels.atlas.glyphs.empty());
  EXPECT_EQ(labels.atlas.font_size, 32.0f);
  EXPECT_EQ(labels.atlas.line_height, 40.0f);
  EXPECT_EQ(labels.atlas.baseline, 32.0f);
}

// Width sums each glyph's advance × size / 32, and height is the larger of the size and the
// tallest glyph height × size / 32. For example, a40 at 16 gives 20 × 0.5 = 10 wide and 40 × 0.5 =
// 20 high.
TEST(MeasureLabelText, UsesGlyphAdvancesSpacesAndTheSizeAsMinimumHeight) {
  const AtlasMetrics none;
  const AtlasMetrics a40 = atlas_with_a(20, 40);
  const AtlasMetrics a24 = atlas_with_a(20, 24);
  const AtlasMetrics a_nan = atlas_with_a(20, NAN);
  struct Case {
    const AtlasMetrics* atlas;
    const char* text;
    float size;
    float width;
    float height;
  } cases[] = {
      {&none, "a b", 20, 6, 20},       // only the blank takes room without an atlas
      {&none, "", 20, 0, 20},
      {&a40, "A", 16, 10, 20},
      {&a40, "A", 64, 40, 80},
      {&a24, "A", 16, 10, 16},
      {&a40, "A A", 16, 24.8f, 20},    // a blank without a glyph still adds 0.3 x size
      {&a40, "AzA", 16, 20, 20},       // a missing character adds nothing
      {&a40, "\xC3\x84", 16, 0, 16},   // one two-byte character, not two
      {&a_nan, "A", 16, 10, 16},       // NaN height gives way to the size
  };
  for (const Case& c : cases) {
    auto [w, h] = measure_label_text(*c.atlas, c.text, c.size);
    EXPECT_FLOAT_EQ(w, c.width) << c.text << " at " << c.size;
    EXPECT_FLOAT_EQ(h, c.height) << c.text << " at " << c.size;
  }
}

// The value after the first quoted key and its colon is read up to a comma or brace. Strings,
// arrays, objects and trailing text after the number give nothing, while the number forms match
// parse_f32_or.
TEST(ScanJsonNumber, ReadsTheFirstOccurrenceUpToCommaOrBrace) {
  struct Case {
    const char* json;
    const char* key;
    std::optional<float> value;
  } cases[] = {
      {R"({"a": 1.5, "b": 2})", "a", 1.5f},
      {R"({"a": 1.5, "b": 2})", "b", 2.0f},
      {R"({"a": 1.5, "b": 2})", "c", std::nullopt},
      {R"({"a": "1", "b": 2})", "a", std::nullopt},
      {R"({"a":   -3e2   , "b": 2})", "a", -300.0f},
      {R"({"a": [1, 2]})", "a", std::nullopt},
      {R"({"a": {"x": 1}})", "a", std::nullopt},
      {R"({"o": {"a": 4}, "a": 5})", "a", 4.0f},     // nested: the first occurrence wins
      {R"({"s": "\"a\": 6", "a": 7})", "a", 7.0f},  // an escaped quote is not the pattern's
      {R"({"s": "x "a":6}", "a": 7})", "a", 6.0f},        // found inside a string value
      {R"({"a" 8})", "a", std::nullopt},              // no colon
      {R"({"a": 0.1})", "a", 0.1f},
      {R"({"a": +.5e1})", "a", 5.0f},
      {R"({"a": 3.})", "a", 3.0f},
      {R"({"a": 1e39})", "a", INFINITY},
      {R"({"a": -Infinity})", "a", -INFINITY},
      {R"({"a": iNf})", "a", INFINITY},
      {R"({"a": 1e-50})", "a", 0.0f},
      {R"({"a": 12)", "a", 12.0f},                    // ends with the text
      {R"({"a": })", "a", std::nullopt},
      {R"({"a": .})", "a", std::nullopt},
      {R"({"a": 1e})", "a", std::nullopt},
      {R"({"a": 0x10})", "a", std::nullopt},
      {R"({"a": nan(1)})", "a", std::nullopt},
      {R"({"a": +-1})", "a", std::nullopt},
      {R"({"a": 1 2})", "a", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = scan_json_number(c.json, c.key);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.json << " key " << c.key;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.json << " key " << c.key;
    }
  }
  // NaN is accepted, and it is checked with isnan since it never equals itself.
  auto nan = scan_json_number(R"({"a": NaN})", "a");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(AtlasMetrics, ReadsSizesAndGlyphsWithTheirFallbacks) {
  const std::string text = R"({"font_size": 16, "line_height": 20, "baseline": 13,
    "glyphs": {
      "65": {"x": 10, "y": 20, "w": 8, "h": 12, "ox": 1, "oy": -2, "adv": 9},
      "+66": {"x": 0, "y": 0, "w": 6, "h": 10},
      "-1": {"w": 1}, "x": {"w": 2}, "4294967296": {"w": 3},
      "67": {"w": "wide", "h": 1e39, "adv": nan},
      "68": {"w": 5, "h": -inf, "adv": -Infinity},
      "65": {"x": 0, "y": 0, "w": 7, "h": 11, "adv": 8}
    }})";
  // 100 and 50 are the image width and height used to normalise the UVs.
  const AtlasMetrics m = parse_atlas_metrics(text, 100, 50);
  EXPECT_EQ(m.font_size, 16.0f);
  EXPECT_EQ(m.line_height, 20.0f);
  EXPECT_EQ(m.baseline, 13.0f);
  // The four glyphs are 65, 66 (from "+66"), 67 and 68. The keys "-1", "x" and "4294967296" are
  // not taken as code points.
  ASSERT_EQ(m.glyphs.size(), 4u);

  const AtlasGlyph& a = m.glyphs.at(65);  // the later glyph replaces the earlier
  EXPECT_EQ(a.code_point, 65u);
  EXPECT_EQ(a.w, 7.0f);
  EXPECT_EQ(a.adv, 8.0f);

  const AtlasGlyph& b = m.glyphs.at(66);  // no adv: the width
  EXPECT_EQ(b.adv, 6.0f);
  // With x 0, w 6 and h 10: 6 / 100 = 0.06 and 10 / 50 = 0.2.
  EXPECT_FLOAT_EQ(b.uv[2], 0.06f);
  EXPECT_FLOAT_EQ(b.uv[3], 0.2f);

  const AtlasGlyph& c = m.glyphs.at(67);  // unreadable or non-finite: 0, adv = w
  EXPECT_EQ(c.w, 0.0f);
  EXPECT_EQ(c.h, 0.0f);
  EXPECT_EQ(c.adv, 0.0f);
  EXPECT_EQ(c.uv[2], 0.0f);

  const AtlasGlyph& d = m.glyphs.at(68);  // a non-finite advance falls back to the width
  EXPECT_EQ(d.adv, 5.0f);
  EXPECT_EQ(d.h, 0.0f);
}

TEST(AtlasMetrics, AKeyTakesTheNextObjectAfterIt) {
  // 65 has no object of its own: it takes 66's, and the scan goes on after it.
  const AtlasMetrics m =
      parse_atlas_metrics(R"({"glyphs": {"65": 5, "66": {"w": 4}, "67": 1, "x": 2}})", 64, 64);
  // 66's object is used up by 65, and 67 and x have no object after them, so a single glyph
  // results.
  ASSERT_EQ(m.glyphs.size(), 1u);
  EXPECT_EQ(m.glyphs.at(65).w, 4.0f);
}

TEST(AtlasMetrics, GlyphUvsAreNormalisedRectangles) {
  const AtlasMetrics m =
      parse_atlas_metrics(R"({"glyphs": {"65": {"x": 10, "y": 20, "w": 8, "h": 12, "ox": 1, "oy": -2}}})", 100, 50);
  const AtlasGlyph& a = m.glyphs.at(65);
  // x / width, y / height, (x + w) / width and (y + h) / height: 10/100, 20/50, 18/100 and 32/50.
  EXPECT_FLOAT_EQ(a.uv[0], 0.1f);
  EXPECT_FLOAT_EQ(a.uv[1], 0.4f);
  EXPECT_FLOAT_EQ(a.uv[2], 0.18f);
  EXPECT_FLOAT_EQ(a.uv[3], 0.64f);
  EXPECT_EQ(a.ox, 1.0f);
  EXPECT_EQ(a.oy, -2.0f);
  EXPECT_EQ(m.font_size, 32.0f) << "missing keys keep their defaults";
}

// Each of these broken or missing glyph sections leads to the same built-in printable ASCII set.
TEST(AtlasMetrics, WithoutGlyphsPrintableAsciiFallsBack) {
  const char* texts[] = {
      R"({"font_size": 32})",                    // no glyphs key
      R"({"font_size": 32, "glyphs": {}})",      // no glyph in it
      R"({"font_size": 32, "glyphs": {"65": {"w": 1})",  // never closed
      R"({"font_size": 32, "glyphs" 5})",         // no opening brace
      R"({"font_size": 32, "glyphs": {)",         // brace is the last character
      "not json at all",
  };
  for (const char* text : texts) {
    const AtlasMetrics m = parse_atlas_metrics(text, 64, 64);
    // 95 glyphs are codes 32 to 126, as the checks on 31 and 127 bound them.
    ASSERT_EQ(m.glyphs.size(), 95u) << text;
    EXPECT_EQ(m.glyphs.count(31), 0u);
    EXPECT_EQ(m.glyphs.count(127), 0u);
    const AtlasGlyph& tilde = m.glyphs.at(126);
    // Fallback glyphs are 0.6 × font_size = 19.2 wide, advance by the same amount and are
    // font_size high.
    EXPECT_FLOAT_EQ(tilde.w, 19.2f);
    EXPECT_FLOAT_EQ(tilde.adv, 19.2f);
    EXPECT_EQ(tilde.h, 32.0f);
    EXPECT_EQ(tilde.uv, (std::array<float, 4>{0.0f, 0.0f, 0.1f, 0.1f}));
    auto [w, h] = measure_label_text(m, "ab", 10);
    // At size 10, each advance is 19.2 × 10 / 32 = 6, so "ab" measures 12; the height 32 × 10 / 32
    // = 10 equals the size.
    EXPECT_FLOAT_EQ(w, 12.0f) << text;
    EXPECT_FLOAT_EQ(h, 10.0f) << text;
  }
}
