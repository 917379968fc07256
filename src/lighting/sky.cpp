/*
 * Builds sky-setting presets for the two named sky models and turns sun angles into a direction
 * vector.
 */
#include "lighting/sky.hpp"

#include <cmath>

namespace mervane::lighting {

SkySettings SkySettings::preetham(float turbidity, float ground_albedo) {
  SkySettings s;
  s.turbidity = turbidity;
  s.ground_albedo = ground_albedo;
  s.model = "preetham";
  return s;
}

SkySettings SkySettings::hosek_wilkie(float turbidity, float ground_albedo) {
  SkySettings s;
  s.turbidity = turbidity;
  s.ground_albedo = ground_albedo;
  s.model = "hosek-wilkie";
  return s;
}

std::array<float, 3> sun_direction_from_angles(float azimuth_deg, float elevation_deg) {
  float a = azimuth_deg * 0.017453292f;
  float e = elevation_deg * 0.017453292f;
  // The length is 1 up to float rounding, since cos²e·(sin²a + cos²a) + sin²e = 1; azimuth 90 and
  // elevation 0 give about (1, 0, 0).
  return {std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)};
}

}  // namespace mervane::lighting
