/*
 * Tests for user-defined one-dimensional colormaps. parse_hex_color reads an HTML colour into RGBA
 * bytes. check_colormap1d validates the stops and the domain, and colormap1d_table turns the
 * checked spec into a 256-entry RGBA table. The table helper runs both steps and shows either
 * step's error text as a failed expectation. Errors come back as texts, and the tests fix which
 * check is reported first.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "colormap/colormap1d.hpp"

namespace cm = mervane::colormap;
using cm::ColorStop;

namespace {
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

cm::RgbaTable table(std::vector<ColorStop> stops, std::array<float, 2> domain) {
  auto spec = cm::check_colormap1d(std::move(stops), domain);
  EXPECT_TRUE(spec) << spec.error();
  auto t = cm::colormap1d_table(spec.value());
  EXPECT_TRUE(t) << t.error();
  return t.value();
}

std::array<int, 4> entry(const cm::RgbaTable& t, int i) {
  return {t[i * 4], t[i * 4 + 1], t[i * 4 + 2], t[i * 4 + 3]};
}
}  // namespace

TEST(ParseHexColor, AcceptsHashesWhiteSpaceAndEitherCase) {
  const std::array<uint8_t, 4> orange{255, 136, 0, 255};
  // Surrounding white space, including non-ASCII spaces, and any number of leading hashes are
  // dropped. Hex digits may be in either case.
  for (const char* text : {"#ff8800", "##ff8800", " #ff8800 ", "ff8800", "#FF8800", "\t\n#Ff8800\r",
                           "\u00a0#ff8800\u3000", "#+f8800"}) {
    auto c = cm::parse_hex_color(text);
    ASSERT_TRUE(c) << text << ": " << c.error();
    if (std::string_view(text) != "#+f8800") {
      EXPECT_EQ(c.value(), orange) << text;
    }
  }
  // A pair written with a leading plus, such as +f, reads as 15. A minus or a double plus is
  // refused in the next test.
  EXPECT_EQ(cm::parse_hex_color("#+f8800").value(), (std::array<uint8_t, 4>{15, 136, 0, 255}));
}

TEST(ParseHexColor, ReportsLengthBeforeDigits) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Length is counted in bytes after trimming and dropping hashes, and it is checked before the
  // digits. Texts of 0, 3 or 8 bytes fail on length. Six bytes holding a space, a sign or a split
  // character fail as digits. The echoed text has a single hash put back.
  const Case cases[] = {
      {"#fff", "HTML color must be #RRGGBB, got: #fff"},
      {"", "HTML color must be #RRGGBB, got: #"},
      {"  ##  ", "HTML color must be #RRGGBB, got: #"},
      {"#ff8800ff", "HTML color must be #RRGGBB, got: #ff8800ff"},
      {"#ff 88 00", "HTML color must be #RRGGBB, got: #ff 88 00"},
      {"#gg0000", "Invalid hex color: invalid digit found in string"},
      {"#-f0000", "Invalid hex color: invalid digit found in string"},
      {"#++0000", "Invalid hex color: invalid digit found in string"},
      {"#ff 800", "Invalid hex color: invalid digit found in string"},
      // six bytes that split a multi-byte character: an invalid digit, not a crash
      {"a\u00e9\u00e9b", "Invalid hex color: invalid digit found in string"},
  };
  for (const Case& c : cases) {
    auto r = cm::parse_hex_color(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(CheckColormap1D, ReportsTheFirstFailureInOrder) {
  struct Case {
    std::vector<ColorStop> stops;
    std::array<float, 2> domain;
    const char* error;
  };
  // Each case also breaks every later check, which fixes the order: non-empty, at least two stops,
  // finite stop values, finite domain, then min below max. Colours are not looked at here, so
  // "bad" passes.
  const Case cases[] = {
      {{}, {kNan, kNan}, "stops must not be empty"},
      {{{kNan, "bad"}}, {1, 0}, "stops must contain at least two entries"},
      {{{0, "bad"}, {kInf, "bad"}}, {kNan, 0}, "stop values must be finite numbers"},
      {{{0, "bad"}, {1, "bad"}}, {0, kInf}, "domain values must be finite"},
      {{{0, "bad"}, {1, "bad"}}, {1, 1}, "domain min must be < max"},
      {{{0, "bad"}, {1, "bad"}}, {2, 1}, "domain min must be < max"},
  };
  for (const Case& c : cases) {
    auto r = cm::check_colormap1d(c.stops, c.domain);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Colormap1DTable, ColourErrorsComeInSortedOrder) {
  // check_colormap1d accepts both colours. colormap1d_table handles the stops in value order, so
  // the #fff stop at 0 is reported before the #zz0000 listed first.
  auto spec = cm::check_colormap1d({{1, "#zz0000"}, {0, "#fff"}}, {0, 1});
  ASSERT_TRUE(spec);
  EXPECT_EQ(cm::colormap1d_table(spec.value()).error(), "HTML color must be #RRGGBB, got: #fff");
}

TEST(Colormap1DTable, InterpolatesBetweenStopsAndClampsOutside) {
  const cm::RgbaTable grey = table({{0, "#000000"}, {1, "#ffffff"}}, {0, 1});
  EXPECT_EQ(entry(grey, 0), (std::array<int, 4>{0, 0, 0, 255}));
  // The result agrees with entry i sampling position i/255 of the domain; entry 128 of a
  // black-to-white ramp over [0, 1] is 128.
  EXPECT_EQ(entry(grey, 128), (std::array<int, 4>{128, 128, 128, 255}));
  EXPECT_EQ(entry(grey, 255), (std::array<int, 4>{255, 255, 255, 255}));

  // Stops are ordered by value, so listing them in reverse gives the same table.
  EXPECT_EQ(table({{1, "#ff0000"}, {0, "#0000ff"}}, {0, 1}), table({{0, "#0000ff"}, {1, "#ff0000"}}, {0, 1}));

  // Two stops at 0.2 make a hard step. Entry 51 lies exactly at 0.2 and takes the first stop, red.
  // Entry 52, at 52/255, is about 0.5% of the way from green to blue, giving 254 and 1.
  const cm::RgbaTable step = table({{0, "#000000"}, {0.2f, "#ff0000"}, {0.2f, "#00ff00"}, {1, "#0000ff"}}, {0, 1});
  EXPECT_EQ(entry(step, 51), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(entry(step, 52), (std::array<int, 4>{0, 254, 1, 255}));

  // Over the domain [0, 10], entry i lies at 10i/255. Outside stops 2 and 4 the end colours hold,
  // so entries up to 51 are red and those from 102 are blue. Entry 52, at about 2.04, is 2% of the
  // way along, giving 250 red and 5 blue.
  const cm::RgbaTable inside = table({{2, "#ff0000"}, {4, "#0000ff"}}, {0, 10});
  for (int i = 0; i <= 51; ++i) EXPECT_EQ(entry(inside, i), (std::array<int, 4>{255, 0, 0, 255})) << i;
  EXPECT_EQ(entry(inside, 52), (std::array<int, 4>{250, 0, 5, 255}));
  for (int i = 102; i <= 255; ++i) EXPECT_EQ(entry(inside, i), (std::array<int, 4>{0, 0, 255, 255})) << i;
}
