#pragma once
// Settings of the screen-space effects. Plain records: the operations that
// consume one (the scene's SSGI and SSR setters) copy it and check ranges.
#include <cstdint>
#include <string>

namespace mervane::lighting {

struct SSAOSettings {
  float radius = 0.5f;
  float intensity = 1.0f;
  float bias = 0.025f;
  uint32_t sample_count = 16;
  float spiral_turns = 7.0f;
  std::string technique = "SSAO";
  uint32_t blur_radius = 2;
  float temporal_alpha = 0.0f;

  // The defaults with the given radius and intensity, technique "SSAO" or "GTAO".
  static SSAOSettings ssao(float radius, float intensity);
  static SSAOSettings gtao(float radius, float intensity);
};

struct SSGISettings {
  uint32_t ray_steps = 24;
  float ray_radius = 5.0f;
  float ray_thickness = 0.5f;
  float intensity = 1.0f;
  float temporal_alpha = 0.0f;
  bool use_half_res = true;
  float ibl_fallback = 0.3f;
};

struct SSRSettings {
  uint32_t max_steps = 48;
  float max_distance = 50.0f;
  float thickness = 0.5f;
  float stride = 1.0f;
  float intensity = 1.0f;
  float roughness_fade = 0.8f;
  float edge_fade = 0.1f;
  float temporal_alpha = 0.0f;
};

inline SSAOSettings SSAOSettings::ssao(float radius, float intensity) {
  SSAOSettings s;
  s.radius = radius;
  s.intensity = intensity;
  return s;
}

inline SSAOSettings SSAOSettings::gtao(float radius, float intensity) {
  SSAOSettings s = ssao(radius, intensity);
  s.technique = "GTAO";
  return s;
}

}  // namespace mervane::lighting
