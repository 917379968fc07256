/*
 * Tests parse_light_dict, which turns a dictionary-like light description into a LightGPU record;
 * here FakeLightDict stands in as the source of keys and values. The cases cover the raw byte
 * layout of a spot record, the defaults and key aliases of each type, the order in which the
 * parser's own validation errors appear, and failures raised by the source's own value
 * conversions. Those source failures come back with from_source set and leave an entry in the
 * fake's pending() list. The parser's own errors do neither. Separate tests pin down
 * light_type_from_name and light_type_name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_light_dict.hpp"
#include "lighting/light_dict.hpp"

namespace mervane::lighting {
namespace {

using testing::FakeLightDict;
using testing::List;
using testing::None;
using testing::Tuple;
using Dict = std::map<std::string, testing::Value>;

// Multiplies by 0.017453292 (π/180) before std::cos. The expected cone cosines are built with the
// same single-precision arithmetic, so they can be compared with EXPECT_EQ.
float cosd(float deg) { return std::cos(deg * 0.017453292f); }

// Uses memcpy from a byte offset, so a typed field can be read from the raw copy with no alignment
// or aliasing concerns.
template <class T>
T read_at(const unsigned char* bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

// The record is 80 bytes of four-byte fields: type, intensity, range and env index, then colour,
// position and direction each padded to 16 bytes, then cone_cos at 64 and area_half at 72. With
// cone_angle 50 and no inner angle, outer is cos 50° and inner is cos 30°, i.e. 0.6 × 50. A Tuple
// is accepted for direction here.
TEST(LightDict, SpotRecordHasTheWgslByteLayout) {
  FakeLightDict d(Dict{{"type", "spot"},
                       {"intensity", 2.0},
                       {"color", List{{0.5, 0.25, 1.0}}},
                       {"position", List{{1, 2, 3}}},
                       {"direction", Tuple{{0, -1, 0}}},
                       {"range", 20},
                       {"cone_angle", 50}});
  auto r = parse_light_dict(d);
  ASSERT_TRUE(r) << r.error().message;
  // The whole record is copied, so the three padding slots are checked as well and must be written
  // as zero.
  unsigned char b[sizeof(LightGPU)];
  std::memcpy(b, &*r, sizeof b);

  EXPECT_EQ(read_at<uint32_t>(b, 0), 2u);  // Spot
  EXPECT_EQ(read_at<float>(b, 4), 2.0f);
  EXPECT_EQ(read_at<float>(b, 8), 20.0f);
  EXPECT_EQ(read_at<uint32_t>(b, 12), 0u);
  const float expected[][2] = {{16, 0.5f}, {20, 0.25f}, {24, 1.0f}, {28, 0.0f},   // color, _pad1
                               {32, 1.0f}, {36, 2.0f},  {40, 3.0f}, {44, 0.0f},   // pos_ws, _pad2
                               {48, 0.0f}, {52, -1.0f}, {56, 0.0f}, {60, 0.0f},   // dir_ws, _pad3
                               {64, cosd(30.0f)}, {68, cosd(50.0f)},              // cone_cos
                               {72, 0.0f}, {76, 0.0f}};                           // area_half
  for (const auto& [offset, value] : expected)
    EXPECT_EQ(read_at<float>(b, static_cast<size_t>(offset)), value) << "offset " << offset;
}

// Type names are matched here regardless of case ("DIRECTIONAL", "Point", "Area_Rect"). Positional
// types default to range 100; directional and environment lights get range 0. Non-spot lights get
// cone (1, 1). Environment lights are forced to white. area_extent is stored unhalved. A disk
// radius goes to area_half[0], and a sphere's radius defaults to 1.
TEST(LightDict, RecordsCarryTheTypeDefaultsAndAliases) {
  struct Case {
    const char* name;
    Dict dict;
    uint32_t type;
    float intensity;
    std::array<float, 3> color, pos, dir;
    float range;
    std::array<float, 2> cone, area;
    uint32_t env_index;
  };
  // The default directional direction expected is (s, -sin 35°, s), with -0.5735765 being -sin
  // 35°. With azimuth 90 and elevation 0 the expected direction is (1, -0, 0).
  const float s = 0.5792279f;  // sin 135° · cos 35°
  const Case cases[] = {
      {"directional defaults", {{"type", "directional"}}, 0, 1.0f, {1, 1, 1}, {0, 0, 0}, {s, -0.5735765f, s}, 0.0f,
       {1, 1}, {0, 0}, 0},
      {"upper-case type, angles given", {{"type", "DIRECTIONAL"}, {"azimuth", 90}, {"elevation", 0}}, 0, 1.0f,
       {1, 1, 1}, {0, 0, 0}, {1, -0.0f, 0.0f}, 0.0f, {1, 1}, {0, 0}, 0},
      {"point via pos alias", {{"type", "point"}, {"pos", List{{1, 2, 3}}}}, 1, 1.0f, {1, 1, 1}, {1, 2, 3},
       {0, 0, 0}, 100.0f, {1, 1}, {0, 0}, 0},
      {"position wins over pos", {{"type", "Point"}, {"position", List{{1, 2, 3}}}, {"pos", List{{9, 9, 9}}},
        {"range", 5}}, 1, 1.0f, {1, 1, 1}, {1, 2, 3}, {0, 0, 0}, 5.0f, {1, 1}, {0, 0}, 0},
      {"spot with angle alias and inner angle",
       {{"type", "spot"}, {"pos", List{{0, 5, 0}}}, {"dir", List{{0, -1, 0}}}, {"angle", 40}, {"inner_angle", 10}},
       2, 1.0f, {1, 1, 1}, {0, 5, 0}, {0, -1, 0}, 100.0f, {cosd(10.0f), cosd(40.0f)}, {0, 0}, 0},
      {"spot default cone 35 with inner 0.6 of it", {{"type", "spot"}, {"pos", List{{0, 0, 0}}},
        {"dir", List{{1, 0, 0}}}}, 2, 1.0f, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}, 100.0f, {cosd(0.6f * 35.0f), cosd(35.0f)},
       {0, 0}, 0},
      {"environment ignores its colour", {{"type", "env"}, {"color", List{{1, 0, 0}}}, {"texture_index", 4}}, 3,
       1.0f, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 0.0f, {1, 1}, {0, 0}, 4},
      {"environment via env_texture_index", {{"type", "environment"}, {"env_texture_index", 7}}, 3, 1.0f, {1, 1, 1},
       {0, 0, 0}, {0, 0, 0}, 0.0f, {1, 1}, {0, 0}, 7},
      {"area rect extent not halved", {{"type", "Area_Rect"}, {"position", List{{0, 3, 0}}},
        {"area_extent", List{{2, 3}}}}, 4, 1.0f, {1, 1, 1}, {0, 3, 0}, {0, -1, 0}, 100.0f, {1, 1}, {2, 3}, 0},
      {"area disk radius", {{"type", "areadisk"}, {"position", List{{0, 1, 0}}}, {"dir", List{{0, 0, 1}}},
        {"radius", 2}}, 5, 1.0f, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}, 100.0f, {1, 1}, {2, 0}, 0},
      {"area sphere default radius", {{"type", "area_sphere"}, {"position", List{{4, 5, 6}}}}, 6, 1.0f, {1, 1, 1},
       {4, 5, 6}, {0, 0, 0}, 100.0f, {1, 1}, {1, 0}, 0},
      {"rgb and power used when the primary keys are absent", {{"type", "point"}, {"pos", List{{0, 0, 0}}},
        {"rgb", List{{0.5, 0.5, 0}}}, {"power", 7}}, 1, 7.0f, {0.5f, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}, 100.0f, {1, 1},
       {0, 0}, 0},
      {"power ignored beside intensity", {{"type", "directional"}, {"intensity", 2}, {"power", 9},
        {"color", List{{0.1, 0.2, 0.3}}}}, 0, 2.0f, {0.1f, 0.2f, 0.3f}, {0, 0, 0}, {s, -0.5735765f, s}, 0.0f,
       {1, 1}, {0, 0}, 0},
  };
  // SCOPED_TRACE tags each failure with the case name. Directions are compared within 1e-6 because
  // they come from trigonometry. Padding must be exactly zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLightDict d(c.dict);
    auto r = parse_light_dict(d);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->type_, c.type);
    EXPECT_FLOAT_EQ(r->intensity, c.intensity);
    EXPECT_FLOAT_EQ(r->range, c.range);
    EXPECT_EQ(r->env_texture_index, c.env_index);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(r->color[i], c.color[i]) << "color " << i;
      EXPECT_FLOAT_EQ(r->pos_ws[i], c.pos[i]) << "pos " << i;
      EXPECT_NEAR(r->dir_ws[i], c.dir[i], 1e-6f) << "dir " << i;
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(r->cone_cos[i], c.cone[i]) << "cone " << i;
      EXPECT_FLOAT_EQ(r->area_half[i], c.area[i]) << "area " << i;
    }
    EXPECT_EQ(r->_pad1, 0.0f);
    EXPECT_EQ(r->_pad2, 0.0f);
    EXPECT_EQ(r->_pad3, 0.0f);
  }
}

// Errors come in reading order. A missing type key is reported first. The colour or rgb value is
// checked next, so "bogus" with a Tuple colour reports the colour and not the type. The type name
// comes after that, then position, then the keys specific to each type. A Tuple is rejected where
// a colour or area_extent list is required. None of these errors is marked from_source.
TEST(LightDict, FailuresReportTheFirstProblemInReadingOrder) {
  struct Case {
    Dict dict;
    const char* message;
  };
  const Case cases[] = {
      {{{"intensity", 1}}, "Light dict must have 'type' key"},
      {{{"type", "area-rect"}}, "Unknown light type: area-rect"},
      {{{"type", "Bogus"}}, "Unknown light type: Bogus"},
      // The colour is read before the type name is matched.
      {{{"type", "bogus"}, {"color", Tuple{{1, 1, 1}}}}, "color must be a list"},
      {{{"type", "point"}, {"color", None{}}}, "color must be a list"},
      {{{"type", "point"}, {"rgb", List{{1, 1}}}}, "color must have 3 elements"},
      {{{"type", "point"}, {"color", List{{1, "x", 1}}}}, "color elements must be floats"},
      {{{"type", "point"}}, "Point light requires 'position'"},
      {{{"type", "spot"}, {"direction", "not a vector"}}, "Spot light requires 'position'"},
      {{{"type", "spot"}, {"position", List{{0, 0, 0}}}}, "Spot light requires 'direction'"},
      {{{"type", "arearect"}, {"area_extent", List{{1, 1}}}}, "Area rect light requires 'position'"},
      {{{"type", "arearect"}, {"position", List{{0, 0, 0}}}}, "Area rect light requires 'area_extent'"},
      {{{"type", "arearect"}, {"position", List{{0, 0, 0}}}, {"area_extent", Tuple{{2, 3}}}},
       "area_extent must be a list"},
      {{{"type", "arearect"}, {"position", List{{0, 0, 0}}}, {"area_extent", List{{1}}}},
       "area_extent must have 2 elements"},
      {{{"type", "arearect"}, {"position", List{{0, 0, 0}}}, {"area_extent", List{{1, "x"}}}},
       "area_extent elements must be floats"},
      {{{"type", "areadisk"}}, "Area disk light requires 'position'"},
      {{{"type", "areasphere"}, {"radius", 2}}, "Area sphere light requires 'position'"},
  };
  // Each case is a dictionary the parser rejects; the test checks the exact message.
  for (const Case& c : cases) {
    FakeLightDict d(c.dict);
    auto r = parse_light_dict(d);
    ASSERT_FALSE(r) << c.message;
    EXPECT_FALSE(r.error().from_source) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// Each of these values fails inside the source's own conversion: a non-string type, a string
// intensity, a None or two-element position, a string cone angle, a negative texture index, a None
// radius. A None colour or a two-element rgb is rejected by the parser instead, with its own
// message.
TEST(LightDict, ConversionFailuresAreTheSourcesOwnErrors) {
  const Dict cases[] = {
      {{"type", 3}},
      {{"type", "point"}, {"intensity", "bright"}},
      {{"type", "point"}, {"position", None{}}},
      {{"type", "point"}, {"position", List{{1, 2}}}},
      {{"type", "spot"}, {"position", List{{0, 0, 0}}}, {"direction", List{{0, -1, 0}}}, {"cone_angle", "wide"}},
      {{"type", "env"}, {"texture_index", -1}},
      {{"type", "areadisk"}, {"position", List{{0, 0, 0}}}, {"radius", None{}}},
  };
  // Every case must fail with from_source set and leave a pending error in the fake.
  for (const Dict& dict : cases) {
    FakeLightDict d(dict);
    auto r = parse_light_dict(d);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().from_source);
    EXPECT_FALSE(d.pending().empty());
  }
}

// The fake's second argument names keys whose lookup fails. A failed lookup of the alias "pos"
// counts as absent: the usual missing-position message appears and nothing stays pending. A failed
// lookup of "position" is a source error even though "pos" holds a value, so the primary key is
// looked up first.
TEST(LightDict, FailedAliasLookupCountsAsAbsentButPrimaryLookupFails) {
  FakeLightDict alias_fails(Dict{{"type", "point"}}, {"pos"});
  auto r = parse_light_dict(alias_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Point light requires 'position'");
  EXPECT_TRUE(alias_fails.pending().empty());

  FakeLightDict primary_fails(Dict{{"type", "point"}, {"pos", List{{0, 0, 0}}}}, {"position"});
  auto p = parse_light_dict(primary_fails);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().from_source);
}

// Only exact lower-case spellings match, with or without the underscore. There is no trimming or
// case folding, and the empty string matches nothing.
TEST(LightDict, TypeNamesMatchOnlyTheListedSpellings) {
  const std::pair<const char*, std::optional<LightType>> cases[] = {
      {"directional", LightType::Directional}, {"point", LightType::Point},
      {"spot", LightType::Spot},               {"env", LightType::Environment},
      {"environment", LightType::Environment}, {"arearect", LightType::AreaRect},
      {"area_rect", LightType::AreaRect},      {"areadisk", LightType::AreaDisk},
      {"area_disk", LightType::AreaDisk},      {"areasphere", LightType::AreaSphere},
      {"area_sphere", LightType::AreaSphere},  {"area-rect", std::nullopt},
      {"Point", std::nullopt},                 {" point", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(light_type_from_name(name), type) << name;
}

// Codes 0 to 6 have names, and both 7 and 9 give "Unknown".
TEST(LightGpu, TypeNamesForDebugText) {
  const char* names[] = {"Directional", "Point", "Spot", "Environment", "AreaRect", "AreaDisk", "AreaSphere",
                         "Unknown"};
  for (uint32_t code = 0; code < 8; ++code) EXPECT_STREQ(light_type_name(code), names[code]);
  EXPECT_STREQ(light_type_name(9), "Unknown");
}

}  // namespace
}  // namespace mervane::lighting
