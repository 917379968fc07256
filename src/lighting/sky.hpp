#pragma once
// Atmosphere, global-illumination and analytic-sky settings: plain records
// for Python code; no renderer reads them.
#include <array>
#include <string>

namespace mervane::lighting {

struct Atmosphere {
  float fog_density = 0.0f;
  float exposure = 1.0f;
  std::string sky_model = "Off";
};

struct GiSettings {
  std::string technique = "IBL";
  float ibl_intensity = 1.0f;
  float ibl_rotation = 0.0f;
};

struct SkySettings {
  std::array<float, 3> sun_direction{0.3f, 0.8f, 0.5f};  // not normalised
  float turbidity = 2.5f;
  float ground_albedo = 0.2f;
  std::string model = "hosek-wilkie";
  float sun_intensity = 20.0f;
  float exposure = 1.0f;

  static SkySettings preetham(float turbidity, float ground_albedo);
  static SkySettings hosek_wilkie(float turbidity, float ground_albedo);
};

// Y up; azimuth 0 towards +Z, 90 towards +X; elevation from the horizontal
// plane towards +Y. Computed in single precision.
std::array<float, 3> sun_direction_from_angles(float azimuth_deg, float elevation_deg);

}  // namespace mervane::lighting
