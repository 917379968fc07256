/*
 * Computes the sun's azimuth and elevation for a place and a UTC time, turns that position into a
 * direction vector or text, and parses the datetime text that feeds the calculation.
 * solar_position runs one chain: Julian day, centuries since J2000, orbital and obliquity terms,
 * equation of time, true solar time, hour angle, then zenith and azimuth. parse_utc_datetime
 * splits the text on 'T', '-' and ':', reads every field with a strict decimal parser, and checks
 * ranges only after all fields have been read.
 */
#include "lighting/sun_position.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <vector>

#include "util/format.hpp"

namespace mervane::lighting {
namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

double sind(double deg) { return std::sin(deg * kDegToRad); }
double cosd(double deg) { return std::cos(deg * kDegToRad); }

// Keeps empty pieces: "a--b" split on '-' gives "a", "" and "b", so doubled or trailing separators
// produce an empty field that then fails to parse.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits with an optional leading "+" (or "-" for a signed type);
// no spaces, no empty text, no overflow.
template <class T>
bool parse_decimal(std::string_view s, T& out) {
  // The plus sign is removed from s itself because std::from_chars does not accept a leading '+'.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::string_view digits = s;
  // The minus stays in s for from_chars and is skipped only for the digit check; unsigned types
  // never skip it, so "-1" fails as a month.
  if (std::is_signed_v<T> && !digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (!all_digits(digits)) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // An overflowing value makes from_chars report result_out_of_range, so "99999999999" fails for a
  // 32-bit field.
  return ec == std::errc{} && ptr == s.data() + s.size();
}

}  // namespace

std::array<float, 3> SunPosition::to_direction() const {
  // North maps to -z and east to -x, the opposite horizontal signs of sun_direction_from_angles;
  // for example, azimuth 90 and elevation 0 give (-1, 0, 0).
  double a = azimuth * kDegToRad;
  double e = elevation * kDegToRad;
  return {static_cast<float>(-std::sin(a) * std::cos(e)), static_cast<float>(std::sin(e)),
          static_cast<float>(-std::cos(a) * std::cos(e))};
}

std::string repr(const SunPosition& p) {
  return "SunPosition(azimuth=" + fmt::fixed(p.azimuth, 2) + "\u00b0, elevation=" + fmt::fixed(p.elevation, 2) +
         "\u00b0)";
}

SunPosition solar_position(double latitude, double longitude, int32_t year, uint32_t month, uint32_t day,
                           uint32_t hour, uint32_t minute, uint32_t second) {
  // Clamping instead of refusing is what lets this function never fail; the date fields are not
  // range-checked here.
  double lon = std::clamp(longitude, -180.0, 180.0);
  double lat = std::clamp(latitude, -90.0, 90.0);

  double hours = hour + minute / 60.0 + second / 3600.0;
  double y = year, m = month;
  // January and February count as months 13 and 14 of the previous year, as the Julian-day formula
  // requires.
  if (month < 3) {
    y = static_cast<double>(year) - 1.0;
    m = static_cast<double>(month) + 12.0;
  }
  double a = std::floor(y / 100.0);
  double b = 2.0 - a + std::floor(a / 4.0);
  // Example: 2000-01-01 12:00 gives y 1999, m 13, a 19, b -13 and jd 2451545.0, so t is 0.
  double jd = std::floor(365.25 * (y + 4716.0)) + std::floor(30.6001 * (m + 1.0)) + day + hours / 24.0 + b - 1524.5;
  double t = (jd - 2451545.0) / 36525.0;

  // Mean obliquity in degrees, built from arcminute and arcsecond terms; eps then adds the
  // nutation term through omega.
  double eps0 = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60.0) / 60.0;
  double omega = 125.04 - 1934.136 * t;
  double eps = eps0 + 0.00256 * cosd(omega);
  // std::fmod keeps the sign, so l0 is negative for dates somewhat before 2000; it only reaches
  // sines and cosines, where that does not matter.
  double l0 = std::fmod(280.46646 + t * (36000.76983 + 0.0003032 * t), 360.0);
  double e = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  double ma = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  double yy = std::tan(eps / 2.0 * kDegToRad);
  yy *= yy;

  // Equation of time in minutes: the bracket is in radians, kRadToDeg turns it into degrees, and
  // each degree is 4 minutes.
  double eot = 4.0 * kRadToDeg *
               (yy * sind(2.0 * l0) - 2.0 * e * sind(ma) + 4.0 * e * yy * sind(ma) * cosd(2.0 * l0) -
                0.5 * yy * yy * sind(4.0 * l0) - 1.25 * e * e * sind(2.0 * ma));
  double c = sind(ma) * (1.914602 - t * (0.004817 + 0.000014 * t)) + sind(2.0 * ma) * (0.019993 - 0.000101 * t) +
             sind(3.0 * ma) * 0.000289;
  double lambda = l0 + c - 0.00569 - 0.00478 * sind(omega);
  double decl = std::asin(sind(eps) * sind(lambda)) * kRadToDeg;

  // True solar time in minutes after midnight, with 4 minutes per degree of longitude; the second
  // fmod lifts negative values into [0, 1440), so -30 becomes 1410.
  double tst = std::fmod(std::fmod(60.0 * hours + eot + 4.0 * lon, 1440.0) + 1440.0, 1440.0);
  // Hour angle in degrees: 0 at solar noon, negative in the morning.
  double ha = tst / 4.0 - 180.0;

  // Clamped so that rounding cannot push acos outside its domain.
  double cos_z = std::clamp(sind(lat) * sind(decl) + cosd(lat) * cosd(decl) * cosd(ha), -1.0, 1.0);
  double zenith = std::acos(cos_z) * kRadToDeg;

  double den = sind(zenith) * cosd(lat);
  double num = cos_z * sind(lat) - sind(decl);
  double x;
  // At a pole, or with the sun at the zenith, the denominator vanishes; the sign of the numerator
  // then selects 0 or 180 degrees.
  if (std::fabs(den) < 1e-10) x = num >= 0.0 ? 1.0 : -1.0;
  else x = std::clamp(num / den, -1.0, 1.0);
  double a0 = std::acos(x) * kRadToDeg;

  SunPosition p;
  // Afternoon (positive hour angle) uses a0 + 180 and morning uses 540 - a0, that is 180 - a0
  // wrapped; for a0 in [0, 180] both land in [0, 360).
  p.azimuth = ha > 0.0 ? std::fmod(a0 + 180.0, 360.0) : std::fmod(540.0 - a0, 360.0);
  p.elevation = 90.0 - zenith;
  return p;
}

Result<UtcDateTime, std::string> parse_utc_datetime(std::string_view text) {
  auto halves = split(text, 'T');
  // Exactly one 'T' is required; text with none or with two gives a part count other than two.
  if (halves.size() != 2)
    return "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '" + std::string(text) + "'";
  auto date = split(halves[0], '-');
  if (date.size() != 3)
    return "Invalid date format: expected 'YYYY-MM-DD', got '" + std::string(halves[0]) + "'";
  std::string_view time_text = halves[1];
  while (!time_text.empty() && time_text.back() == 'Z') time_text.remove_suffix(1);
  auto time = split(time_text, ':');
  // Anything after the seconds (an offset such as +02:00) is refused rather
  // than silently read as UTC.
  if (time.size() < 2 || time.size() > 3)
    return "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '" + std::string(time_text) + "'";

  UtcDateTime dt;
  if (!parse_decimal(date[0], dt.year)) return "Invalid year: " + std::string(date[0]);
  if (!parse_decimal(date[1], dt.month)) return "Invalid month: " + std::string(date[1]);
  if (!parse_decimal(date[2], dt.day)) return "Invalid day: " + std::string(date[2]);
  if (!parse_decimal(time[0], dt.hour)) return "Invalid hour: " + std::string(time[0]);
  if (!parse_decimal(time[1], dt.minute)) return "Invalid minute: " + std::string(time[1]);
  if (time.size() == 3) {
    // Whole seconds; a fraction after "." must be digits and is dropped.
    std::string_view sec = time[2];
    size_t dot = sec.find('.');
    // Without a dot, substr(0, npos) takes the whole field.
    bool ok = parse_decimal(sec.substr(0, dot), dt.second);
    // A dot with nothing after it, as in "30.", fails because all_digits refuses empty text.
    if (ok && dot != std::string_view::npos) ok = all_digits(sec.substr(dot + 1));
    if (!ok) return "Invalid second: " + std::string(sec);
  }

  // These checks run after every field has parsed, so a malformed field is reported before an
  // out-of-range one.
  if (dt.month < 1 || dt.month > 12) return "Month must be 1-12, got " + std::to_string(dt.month);
  if (dt.day < 1 || dt.day > 31) return "Day must be 1-31, got " + std::to_string(dt.day);
  if (dt.hour > 23) return "Hour must be 0-23, got " + std::to_string(dt.hour);
  if (dt.minute > 59) return "Minute must be 0-59, got " + std::to_string(dt.minute);
  return dt;
}

}  // namespace mervane::lighting
