#pragma once
// Solar azimuth and elevation (low-precision ephemeris: Meeus' formulas for
// the Julian day, mean longitude and anomaly, equation of centre, obliquity
// with nutation correction and equation of time; no refraction).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace mervane::lighting {

struct SunPosition {
  double azimuth = 0.0;    // degrees clockwise from north, [0, 360)
  double elevation = 0.0;  // degrees above the horizon, [-90, 90]

  // Unit vector towards the sun: +y up, north -z, east -x.
  std::array<float, 3> to_direction() const;
  bool is_daytime() const { return elevation > 0.0; }
};

// "SunPosition(azimuth=180.40°, elevation=15.06°)".
std::string repr(const SunPosition& p);

// Never fails: latitude and longitude are held in range, the date is used as given.
SunPosition solar_position(double latitude, double longitude, int32_t year, uint32_t month, uint32_t day,
                           uint32_t hour, uint32_t minute, uint32_t second);

struct UtcDateTime {
  int32_t year = 0;
  uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads "YYYY-MM-DDTHH:MM[:SS[.fff]][Z]"; the message of the first problem
// otherwise (a ValueError in Python).
Result<UtcDateTime, std::string> parse_utc_datetime(std::string_view text);

}  // namespace mervane::lighting
