// The required shadows section (values read leniently) and the optional
// materials section.
#include "terrain/params/sections.hpp"

namespace mervane::terrain {

// Required keys go through read_present under MERVANE_CHECK_PARAM and are read in this order,
// softness first; pcss_light_radius alone goes through read_optional with its result unchecked, so
// r.pcss_light_radius keeps the value ShadowsSection starts with unless that read sets it.
ParamResult<ShadowsSection> read_shadows_section(AttrSource& s) {
  ShadowsSection r;
  MERVANE_CHECK_PARAM(read_present(s, "softness", r.softness));
  read_optional(s, "pcss_light_radius", r.pcss_light_radius);
  MERVANE_CHECK_PARAM(read_present(s, "enabled", r.enabled));
  MERVANE_CHECK_PARAM(read_present(s, "technique", r.technique));
  MERVANE_CHECK_PARAM(read_present(s, "resolution", r.resolution));
  MERVANE_CHECK_PARAM(read_present(s, "cascades", r.cascades));
  MERVANE_CHECK_PARAM(read_present(s, "max_distance", r.max_distance));
  MERVANE_CHECK_PARAM(read_present(s, "intensity", r.intensity));
  MERVANE_CHECK_PARAM(read_present(s, "slope_scale_bias", r.slope_scale_bias));
  MERVANE_CHECK_PARAM(read_present(s, "depth_bias", r.depth_bias));
  MERVANE_CHECK_PARAM(read_present(s, "normal_bias", r.normal_bias));
  return r;
}

// Unlike the shadows reader this returns the section itself, not a ParamResult, so no read here
// can fail the section: every key goes through read_optional with its result ignored, and each
// field keeps the value MaterialsSection starts with unless its read sets it.
MaterialsSection read_materials_section(AttrSource& s) {
  MaterialsSection r;
  read_optional(s, "snow_enabled", r.snow_enabled);
  read_optional(s, "snow_altitude_min", r.snow_altitude_min);
  read_optional(s, "snow_altitude_blend", r.snow_altitude_blend);
  read_optional(s, "snow_slope_max", r.snow_slope_max);
  read_optional(s, "snow_slope_blend", r.snow_slope_blend);
  read_optional(s, "snow_aspect_influence", r.snow_aspect_influence);
  read_optional(s, "snow_color", r.snow_color);
  read_optional(s, "snow_roughness", r.snow_roughness);
  read_optional(s, "rock_enabled", r.rock_enabled);
  read_optional(s, "rock_slope_min", r.rock_slope_min);
  read_optional(s, "rock_slope_blend", r.rock_slope_blend);
  read_optional(s, "rock_color", r.rock_color);
  read_optional(s, "rock_roughness", r.rock_roughness);
  read_optional(s, "wetness_enabled", r.wetness_enabled);
  read_optional(s, "wetness_strength", r.wetness_strength);
  read_optional(s, "wetness_slope_influence", r.wetness_slope_influence);
  return r;
}

}  // namespace mervane::terrain
