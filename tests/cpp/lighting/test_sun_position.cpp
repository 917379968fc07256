/*
 * Checks `solar_position`, which turns a latitude, longitude and UTC date and time into a sun
 * azimuth and elevation in degrees. It also checks the direction vector and daytime test on
 * `SunPosition`, its text form, and `parse_utc_datetime`. The position tests cover known values,
 * clamping of latitude and longitude, month overflow and angle ranges. The parser tests list which
 * texts are accepted and, for refused ones, the exact message naming the first problem found.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lighting/sun_position.hpp"

namespace mervane::lighting {
namespace {

// Azimuth must match within 0.06° and elevation within 0.01°. At a solstice noon the elevation is
// 90 − |latitude − declination|. At the equator in June that is 90 − 23.44 = 66.56. At latitude
// 51.5 in December it is 90 − 51.5 − 23.44 = 15.06. The azimuth of 180.4 there shows azimuth is
// measured clockwise from north.
TEST(SunPosition, WorkedValues) {
  struct Case {
    double lat, lon;
    int32_t y;
    uint32_t mo, d, h, mi;
    double azimuth, elevation;
  };
  const Case cases[] = {
      {0, 0, 2024, 6, 21, 12, 0, 1.1, 66.56},
      {51.5, 0, 2024, 12, 21, 12, 0, 180.4, 15.06},
      {40, -105, 2024, 6, 21, 18, 0, 137.1, 68.9},
  };
  for (const Case& c : cases) {
    // At longitude −105, 18:00 UTC falls before local solar noon, so the third case's sun is in
    // the south-east.
    SunPosition p = solar_position(c.lat, c.lon, c.y, c.mo, c.d, c.h, c.mi, 0);
    EXPECT_NEAR(p.azimuth, c.azimuth, 0.06) << c.lat << " " << c.lon;
    EXPECT_NEAR(p.elevation, c.elevation, 0.01) << c.lat << " " << c.lon;
  }
}

TEST(SunPosition, OutOfRangeInputsAreHeldOrCarriedOver) {
  auto same = [](SunPosition a, SunPosition b) {
    EXPECT_DOUBLE_EQ(a.azimuth, b.azimuth);
    EXPECT_DOUBLE_EQ(a.elevation, b.elevation);
  };
  // Latitude 95 is held at 90.
  same(solar_position(95, 10, 2024, 3, 1, 9, 0, 0), solar_position(90, 10, 2024, 3, 1, 9, 0, 0));
  // Longitude −200 is held at −180 rather than wrapped; wrapping would give 160.
  same(solar_position(10, -200, 2024, 3, 1, 9, 0, 0), solar_position(10, -180, 2024, 3, 1, 9, 0, 0));
  // Month 13 is January of the next year.
  same(solar_position(30, 20, 2023, 13, 5, 9, 30, 0), solar_position(30, 20, 2024, 1, 5, 9, 30, 0));
}

// The sweep runs from pole to pole in 15° steps, every third hour of one day. Azimuth must stay in
// [0, 360) and elevation in [−90, 90].
TEST(SunPosition, AnglesStayInTheirRanges) {
  for (double lat = -90; lat <= 90; lat += 15)
    for (uint32_t h = 0; h < 24; h += 3) {
      SunPosition p = solar_position(lat, 33, 2025, 9, 22, h, 0, 0);
      EXPECT_GE(p.azimuth, 0.0);
      EXPECT_LT(p.azimuth, 360.0);
      EXPECT_GE(p.elevation, -90.0);
      EXPECT_LE(p.elevation, 90.0);
    }
}

TEST(SunPosition, DirectionAndDaytime) {
  struct Case {
    double az, el;
    std::array<float, 3> dir;
    bool day;
  };
  // Every case fits the direction (−sin az · cos el, sin el, −cos az · cos el). For example,
  // azimuth 270 at −10° gives (0.9848, −0.1736, 0). Daytime needs elevation strictly above zero: 0
  // is night and 1e-9 is day.
  const Case cases[] = {
      {90, 0, {-1, 0, 0}, false},
      {0, 0, {0, 0, -1}, false},
      {180, 45, {0, 0.70710677f, 0.70710677f}, true},
      {270, -10, {0.98480775f, -0.17364818f, 0}, false},
      {0, 1e-9, {0, 0, -1}, true},
  };
  for (const Case& c : cases) {
    SunPosition p{c.az, c.el};
    auto d = p.to_direction();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.dir[i], 1e-7f) << c.az << " " << c.el << " [" << i << "]";
    EXPECT_EQ(p.is_daytime(), c.day);
  }
}

TEST(SunPosition, ReprUsesTwoDecimals) {
  // Both angles are rounded to two decimals, so 180.404 becomes 180.40 and 15.0549 becomes 15.05.
  // They are written with a degree sign.
  EXPECT_EQ(repr(SunPosition{180.404, 15.0549}), "SunPosition(azimuth=180.40\u00b0, elevation=15.05\u00b0)");
  EXPECT_EQ(repr(SunPosition{0.0, -5.0}), "SunPosition(azimuth=0.00\u00b0, elevation=-5.00\u00b0)");
}

// The parser accepts a trailing Z, even a doubled one, and seconds may be left out, in which case
// they are 0. Single-digit fields and leading plus signs are allowed. Fractional seconds are cut
// off, so 30.75 gives 30. The day is not checked against the month's length, and a second of 61
// passes.
TEST(UtcDateTime, AcceptedTexts) {
  struct Case {
    const char* text;
    UtcDateTime t;
  };
  const Case cases[] = {
      {"2024-06-21T12:00:00Z", {2024, 6, 21, 12, 0, 0}},
      {"2024-06-21T12:00", {2024, 6, 21, 12, 0, 0}},
      {"2024-6-1T9:5", {2024, 6, 1, 9, 5, 0}},
      {"2024-06-21T12:00:30.75", {2024, 6, 21, 12, 0, 30}},
      {"2024-06-21T12:00:30.75Z", {2024, 6, 21, 12, 0, 30}},
      {"2024-06-21T12:00ZZ", {2024, 6, 21, 12, 0, 0}},
      {"+2024-+06-21T+12:00:+59", {2024, 6, 21, 12, 0, 59}},
      {"2024-02-31T00:00:00", {2024, 2, 31, 0, 0, 0}},
      {"2024-06-21T23:59:61", {2024, 6, 21, 23, 59, 61}},
  };
  for (const Case& c : cases) {
    auto r = parse_utc_datetime(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->year, c.t.year) << c.text;
    EXPECT_EQ(r->month, c.t.month) << c.text;
    EXPECT_EQ(r->day, c.t.day) << c.text;
    EXPECT_EQ(r->hour, c.t.hour) << c.text;
    EXPECT_EQ(r->minute, c.t.minute) << c.text;
    EXPECT_EQ(r->second, c.t.second) << c.text;
  }
}

// Texts are checked in stages. First the split on T, then the date's three parts, then the time's
// two or three parts, then each number, and last the ranges of month, day, hour and minute. A
// leading minus sign is refused, a lowercase z stays part of the seconds, and a minute too large
// to read is a number error.
TEST(UtcDateTime, RefusedTextsNameTheFirstProblem) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-06-21 12:00:00",
       "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21 12:00:00'"},
      {"2024-06-21T12:00T00", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21T12:00T00'"},
      {"2024-06T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '2024-06'"},
      {"-2024-06-21T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '-2024-06-21'"},
      {"2024-06-21T12", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12'"},
      {"2024-06-21T12Z", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12'"},
      {"2024-06-21T12:00:00+02:00", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12:00:00+02:00'"},
      {"24x-06-21T12:00", "Invalid year: 24x"},
      {"2024- 6-21T12:00", "Invalid month:  6"},
      {"2024-06-T12:00", "Invalid day: "},
      {"2024-06-21T-1:00", "Invalid hour: -1"},
      {"2024-06-21T12:00+02", "Invalid minute: 00+02"},
      {"2024-06-21T12:99999999999", "Invalid minute: 99999999999"},
      {"2024-06-21T12:00:xx", "Invalid second: xx"},
      {"2024-06-21T12:00:00+0200", "Invalid second: 00+0200"},
      {"2024-06-21T12:00:00z", "Invalid second: 00z"},
      {"2024-06-21T12:00:", "Invalid second: "},
      {"2024-06-21T12:00:30.x", "Invalid second: 30.x"},
      {"2024-13-01T00:00:00", "Month must be 1-12, got 13"},
      {"2024-00-01T00:00:00", "Month must be 1-12, got 0"},
      {"2024-06-32T00:00:00", "Day must be 1-31, got 32"},
      {"2024-06-21T24:00:00", "Hour must be 0-23, got 24"},
      {"2024-06-21T12:60:00", "Minute must be 0-59, got 60"},
  };
  // Each refused text must fail with exactly its listed message.
  for (const auto& [text, message] : cases) {
    auto r = parse_utc_datetime(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), message);
  }
}

}  // namespace
}  // namespace mervane::lighting
