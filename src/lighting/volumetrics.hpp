#pragma once
// Volumetric fog with light shafts: a plain record for Python code.
#include <array>
#include <cstdint>
#include <string>

namespace mervane::lighting {

struct VolumetricSettings {
  float density = 0.015f;
  float height_falloff = 0.1f;
  float phase_g = 0.7f;  // Henyey-Greenstein asymmetry
  uint32_t max_steps = 48;
  float start_distance = 0.1f;
  float max_distance = 100.0f;
  float absorption = 0.5f;
  float sun_intensity = 1.0f;
  std::array<float, 3> scattering_color{1.0f, 1.0f, 1.0f};
  float temporal_alpha = 0.0f;
  std::array<float, 3> ambient_color{0.3f, 0.4f, 0.5f};
  bool use_shadows = true;
  float jitter_strength = 0.5f;
  std::string phase_function = "hg";

  // The defaults with the given density and phase asymmetry.
  static VolumetricSettings with_god_rays(float density, float phase_g) {
    VolumetricSettings v;
    v.density = density;
    v.phase_g = phase_g;
    return v;
  }
  // Even, isotropic fog without shadowed shafts.
  static VolumetricSettings uniform_fog(float density) {
    VolumetricSettings v;
    v.density = density;
    v.height_falloff = 0.0f;
    v.phase_g = 0.0f;
    v.max_steps = 32;
    v.use_shadows = false;
    v.phase_function = "isotropic";
    return v;
  }
};

}  // namespace mervane::lighting
