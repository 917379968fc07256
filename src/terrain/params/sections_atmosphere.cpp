// Optional sections fog, volumetrics and sky.
#include "terrain/params/sections.hpp"

namespace mervane::terrain {

FogSection read_fog_section(AttrSource& s) {
  FogSection r;
  // Each read stands alone, so order does not matter; a missing or unusable value keeps the
  // default, e.g. inscatter stays (1, 1, 1).
  read_optional(s, "inscatter", r.inscatter);
  read_optional(s, "density", r.density);
  read_optional(s, "height_falloff", r.height_falloff);
  read_optional(s, "base_height", r.base_height);
  read_optional(s, "aerial_perspective", r.aerial_perspective);
  return r;
}

VolumetricsSection read_volumetrics_section(AttrSource& s) {
  VolumetricsSection r;
  // Matching is exact and case-sensitive: "Height", a misspelling or a non-str value all give 0,
  // the same as "uniform".
  std::string mode = "uniform";
  read_optional(s, "mode", mode);
  r.mode = mode == "height" ? 1 : mode == "exponential" ? 2 : 0;
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "density", r.density);
  read_optional(s, "height_falloff", r.height_falloff);
  read_optional(s, "base_height", r.base_height);
  read_optional(s, "scattering", r.scattering);
  read_optional(s, "absorption", r.absorption);
  read_optional(s, "phase_g", r.phase_g);
  read_optional(s, "light_shafts", r.light_shafts);
  read_optional(s, "shaft_intensity", r.shaft_intensity);
  // shaft_samples is not clamped, unlike the height-pass counts.
  read_optional(s, "shaft_samples", r.shaft_samples);
  read_optional(s, "use_shadows", r.use_shadows);
  read_optional(s, "half_res", r.half_res);
  return r;
}

SkySection read_sky_section(AttrSource& s) {
  SkySection r;
  // All fields are read leniently; a section with no enabled key leaves the sky off.
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "turbidity", r.turbidity);
  read_optional(s, "ground_albedo", r.ground_albedo);
  read_optional(s, "sun_intensity", r.sun_intensity);
  read_optional(s, "sun_size", r.sun_size);
  read_optional(s, "aerial_perspective", r.aerial_perspective);
  read_optional(s, "aerial_density", r.aerial_density);
  read_optional(s, "sky_exposure", r.sky_exposure);
  return r;
}

}  // namespace mervane::terrain
