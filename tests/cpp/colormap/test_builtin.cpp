/*
 * Tests for the three built-in colour ramps. They cover name parsing, the 256-entry RGBA byte
 * table of each ramp, the shape of the terrain ramp between its key entries, and sRGB-to-linear
 * conversion of single bytes and whole tables. Lookup by name goes through parse_colormap_name or
 * colormap_rgba_lut, which give the same error text. colormap_rgba takes the enum value directly.
 */
#include <gtest/gtest.h>

#include <array>

#include "colormap/builtin.hpp"

namespace cm = mervane::colormap;
using cm::BuiltinColormap;

namespace {
// Each entry takes four bytes, so entry i starts at byte 4i; alpha is dropped here.
std::array<int, 3> rgb(const cm::RgbaTable& t, int i) { return {t[i * 4], t[i * 4 + 1], t[i * 4 + 2]}; }
}  // namespace

TEST(ParseColormapName, KnowsThreeNamesExactly) {
  EXPECT_EQ(cm::parse_colormap_name("viridis").value(), BuiltinColormap::Viridis);
  EXPECT_EQ(cm::parse_colormap_name("magma").value(), BuiltinColormap::Magma);
  EXPECT_EQ(cm::parse_colormap_name("terrain").value(), BuiltinColormap::Terrain);
  // The numeric value of the enum is fixed, and Terrain is 2.
  EXPECT_EQ(static_cast<int>(BuiltinColormap::Terrain), 2);
  // Names must match exactly. Case changes, surrounding spaces, an empty name and unknown names
  // all fail with one message listing the supported names.
  for (const char* bad : {"Viridis", " viridis", "viridis ", "", "jet"}) {
    auto r = cm::parse_colormap_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Unknown colormap '") + bad + "'. Supported: viridis, magma, terrain");
    EXPECT_EQ(cm::colormap_rgba_lut(bad).error(), r.error());
  }
}

TEST(ColormapRgbaLut, EveryRampHas256OpaqueEntriesWithTheReferenceColours) {
  struct Case {
    const char* name;
    std::array<int, 3> first, middle, last;
  };
  const Case cases[] = {
      {"viridis", {68, 1, 84}, {32, 144, 140}, {253, 231, 36}},
      {"magma", {0, 0, 3}, {182, 54, 121}, {251, 252, 191}},
      {"terrain", {0, 0, 127}, {31, 177, 0}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    auto t = cm::colormap_rgba_lut(c.name);
    ASSERT_TRUE(t) << c.name;
    // 256 entries of four channels make 1024 bytes. Every fourth byte from index 3 is alpha and
    // must be 255.
    EXPECT_EQ(t.value().size(), 1024u);
    for (size_t i = 3; i < 1024; i += 4) ASSERT_EQ(t.value()[i], 255) << c.name << " entry " << i / 4;
    EXPECT_EQ(rgb(t.value(), 0), c.first) << c.name;
    EXPECT_EQ(rgb(t.value(), 128), c.middle) << c.name;
    EXPECT_EQ(rgb(t.value(), 255), c.last) << c.name;
  }
}

TEST(TerrainRamp, PassesThroughEveryKeyEntry) {
  // Each row holds an entry index followed by its expected red, green and blue.
  const int keys[][4] = {{0, 0, 0, 127},     {16, 0, 28, 156},    {32, 0, 56, 185},    {42, 0, 74, 203},
                         {48, 0, 83, 184},   {64, 0, 101, 126},   {80, 0, 121, 67},    {96, 0, 140, 34},
                         {112, 0, 159, 2},   {114, 1, 162, 0},    {128, 31, 177, 0},   {144, 72, 148, 0},
                         {160, 129, 115, 0}, {170, 153, 76, 0},   {171, 154, 77, 0},   {172, 155, 76, 0},
                         {176, 160, 89, 19}, {192, 179, 139, 100}, {208, 198, 190, 180}, {213, 204, 204, 204},
                         {224, 217, 217, 217}, {240, 237, 237, 237}, {255, 255, 255, 255}};
  const cm::RgbaTable t = cm::colormap_rgba(BuiltinColormap::Terrain);
  for (const auto& k : keys) EXPECT_EQ(rgb(t, k[0]), (std::array<int, 3>{k[1], k[2], k[3]})) << "entry " << k[0];
  // Between neighbouring keys every channel moves monotonically.
  for (size_t k = 0; k + 1 < std::size(keys); ++k) {
    for (int ch = 0; ch < 3; ++ch) {
      // sign is the direction from one key to the next, so any single step that goes against it
      // fails.
      const int sign = keys[k + 1][ch + 1] >= keys[k][ch + 1] ? 1 : -1;
      for (int i = keys[k][0]; i < keys[k + 1][0]; ++i)
        EXPECT_GE(sign * (t[(i + 1) * 4 + ch] - t[i * 4 + ch]), 0) << "entry " << i << " channel " << ch;
    }
  }
  for (int i = 0; i <= 113; ++i) EXPECT_EQ(t[i * 4], 0) << "red at " << i;
  for (int i = 114; i <= 172; ++i) EXPECT_EQ(t[i * 4 + 2], 0) << "blue at " << i;
  // From entry 213 the ramp is grey. Each step adds about 51/42, which is the rise from 204 to 255
  // spread over the 42 steps up to entry 255.
  for (int i = 213; i < 256; ++i) {
    EXPECT_EQ(t[i * 4], t[i * 4 + 1]);
    EXPECT_EQ(t[i * 4], t[i * 4 + 2]);
    if (i > 213) {
      EXPECT_NEAR(t[i * 4] - t[(i - 1) * 4], 51.0 / 42.0, 1.0) << "grey step at " << i;
    }
  }
}

TEST(SrgbToLinear, ConvertsTheReferenceBytes) {
  const int cases[][2] = {{0, 0},     {10, 1},    {50, 8},    {100, 32},  {128, 55},
                          {188, 128}, {200, 147}, {254, 253}, {255, 255}};
  // Mid-grey 128 becomes 55, while the ends 0 and 255 stay fixed.
  for (const auto& c : cases) EXPECT_EQ(cm::srgb_to_linear_byte(static_cast<uint8_t>(c[0])), c[1]) << c[0];
  // Only the colour channels change: viridis's first entry 68, 1, 84 becomes 15, 0, 23, and every
  // alpha stays 255.
  const cm::RgbaTable lin = cm::srgb_table_to_linear(cm::colormap_rgba(BuiltinColormap::Viridis));
  EXPECT_EQ((std::array<int, 4>{lin[0], lin[1], lin[2], lin[3]}), (std::array<int, 4>{15, 0, 23, 255}));
  for (size_t i = 3; i < 1024; i += 4) ASSERT_EQ(lin[i], 255);
}
