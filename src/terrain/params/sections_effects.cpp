// Optional sections reflection, detail, height_ao, sun_visibility and bloom.
#include "terrain/params/sections.hpp"

#include <algorithm>

namespace mervane::terrain {

ReflectionSection read_reflection_section(AttrSource& s) {
  ReflectionSection r;
  // Every reflection field is read independently and leniently; nothing here checks ranges such as
  // that of intensity.
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "intensity", r.intensity);
  read_optional(s, "fresnel_power", r.fresnel_power);
  read_optional(s, "wave_strength", r.wave_strength);
  read_optional(s, "shore_atten_width", r.shore_atten_width);
  read_optional(s, "water_plane_height", r.water_plane_height);
  return r;
}

DetailSection read_detail_section(AttrSource& s) {
  DetailSection r;
  // fade_start and fade_end are read independently, so their order is whatever the source gives.
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "detail_scale", r.detail_scale);
  read_optional(s, "normal_strength", r.normal_strength);
  read_optional(s, "albedo_noise", r.albedo_noise);
  read_optional(s, "fade_start", r.fade_start);
  read_optional(s, "fade_end", r.fade_end);
  return r;
}

HeightAoSection read_height_ao_section(AttrSource& s) {
  HeightAoSection r;
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "resolution_scale", r.resolution_scale);
  // A negative or non-integer value fails the index conversion, so the count keeps its default.
  read_optional(s, "directions", r.directions);
  read_optional(s, "steps", r.steps);
  // Clamping after both reads bounds the per-texel loops: directions 1000 becomes 256 and steps
  // 5000 becomes 1024, while the defaults 6 and 16 pass unchanged.
  r.directions = std::min(r.directions, kMaxHeightPassRays);
  r.steps = std::min(r.steps, kMaxHeightPassSteps);
  read_optional(s, "max_distance", r.max_distance);
  read_optional(s, "strength", r.strength);
  read_optional(s, "blur", r.blur);
  return r;
}

SunVisibilitySection read_sun_visibility_section(AttrSource& s) {
  SunVisibilitySection r;
  read_optional(s, "enabled", r.enabled);
  // mode is copied as text; only a str is accepted, otherwise "hard" stays.
  read_optional(s, "mode", r.mode);
  read_optional(s, "resolution_scale", r.resolution_scale);
  read_optional(s, "samples", r.samples);
  read_optional(s, "steps", r.steps);
  // Same bounds as height_ao: samples above 256 become 256, and steps above 1024 become 1024.
  r.samples = std::min(r.samples, kMaxHeightPassRays);
  r.steps = std::min(r.steps, kMaxHeightPassSteps);
  read_optional(s, "max_distance", r.max_distance);
  read_optional(s, "softness", r.softness);
  read_optional(s, "bias", r.bias);
  return r;
}

BloomSection read_bloom_section(AttrSource& s) {
  BloomSection r;
  // Bloom reads five lenient fields; threshold keeps 1.5 when it is missing or unusable.
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "threshold", r.threshold);
  read_optional(s, "softness", r.softness);
  read_optional(s, "intensity", r.intensity);
  read_optional(s, "radius", r.radius);
  return r;
}

}  // namespace mervane::terrain
