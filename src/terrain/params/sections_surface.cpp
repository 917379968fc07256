// Required sections light, triplanar, pom, lod, clamp and sampling.
#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/matrix.hpp"
#include "terrain/params/sections.hpp"

namespace mervane::terrain {
namespace {

using Read = AttrSource::Read;

// A mode parsed from a required str attribute.
template <class Mode>
ParamResult<Mode> read_mode(AttrSource& s, std::string_view name, std::string_view key,
                            Result<Mode, std::string> (*parse)(std::string_view, std::string_view)) {
  // Reads the attribute as text, then hands it with `key` (the dotted name, such as
  // sampling.mag_filter) to the parser; a parser failure becomes ParamError::value carrying the
  // parser's own message, while a failed text read leaves through MERVANE_TRY_PARAM.
  MERVANE_TRY_PARAM(text, read_text(s, name));
  auto mode = parse(text, key);
  if (!mode) return ParamError::value(mode.error());
  return *mode;
}

}  // namespace

// Turns degrees into a vector with z up: x = cos e cos a, y = cos e sin a, z = sin e. Azimuth 90
// and elevation 0 give about (0, 1, 0); elevation 90 gives about (0, 0, 1) whatever the azimuth.
// The vector is unit length in exact arithmetic, so dividing by len only removes float rounding.
std::array<float, 3> light_direction(float azimuth_deg, float elevation_deg) {
  const float a = azimuth_deg * camera::kDegToRad;
  const float e = elevation_deg * camera::kDegToRad;
  const std::array<float, 3> v{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / len, v[1] / len, v[2] / len};
}

ParamResult<LightSection> read_light_section(AttrSource& s) {
  // Only the type of light_type is checked.
  if (auto light_type = read_text(s, "light_type"); !light_type) return std::move(light_type).error();
  MERVANE_TRY_PARAM(azimuth, read_finite_f32(s, "azimuth_deg", "light.azimuth_deg"));
  MERVANE_TRY_PARAM(elevation, read_finite_f32(s, "elevation_deg", "light.elevation_deg"));
  MERVANE_TRY_PARAM(intensity, read_finite_f32(s, "intensity", "light.intensity"));
  std::vector<float> color;
  // shown is null, so an unusable value is not described. Raised keeps the source's error and
  // reports it as a source error; Unusable drops the kept error first and replaces it with a fixed
  // message.
  switch (s.numbers("color", color, nullptr)) {
    case Read::Raised: return ParamError::source();
    case Read::Unusable:
      s.discard_error();
      return ParamError::value("light.color must be a sequence of three floats");
    case Read::Ok: break;
  }
  // The length is checked only after every item converted: [1, 1] or four items fail here.
  if (color.size() != 3) return ParamError::value("light.color must contain exactly three components");

  LightSection light;
  light.direction = light_direction(azimuth, elevation);
  // Negative intensity becomes 0, so -2 gives 0; the angles are not stored, only the direction
  // made from them.
  light.intensity = std::max(intensity, 0.0f);
  light.color = {color[0], color[1], color[2]};
  return light;
}

ParamResult<TriplanarSection> read_triplanar_section(AttrSource& s) {
  TriplanarSection t;
  MERVANE_CHECK_PARAM(read_finite_f32(s, "scale", "triplanar.scale", t.scale));
  MERVANE_CHECK_PARAM(read_finite_f32(s, "blend_sharpness", "triplanar.blend_sharpness", t.blend_sharpness));
  MERVANE_CHECK_PARAM(read_finite_f32(s, "normal_strength", "triplanar.normal_strength", t.normal_strength));
  return t;
}

ParamResult<PomSection> read_pom_section(AttrSource& s) {
  PomSection p;
  MERVANE_CHECK_PARAM(read_flag(s, "enabled", p.enabled));
  MERVANE_CHECK_PARAM(read_finite_f32(s, "scale", "pom.scale", p.scale));
  MERVANE_CHECK_PARAM(read_low_bits(s, "min_steps", p.min_steps));
  MERVANE_CHECK_PARAM(read_low_bits(s, "max_steps", p.max_steps));
  MERVANE_CHECK_PARAM(read_low_bits(s, "refine_steps", p.refine_steps));
  MERVANE_CHECK_PARAM(read_flag(s, "shadow", p.shadow));
  MERVANE_CHECK_PARAM(read_flag(s, "occlusion", p.occlusion));
  return p;
}

ParamResult<LodSection> read_lod_section(AttrSource& s) {
  LodSection l;
  MERVANE_CHECK_PARAM(read_low_bits(s, "level", l.level));
  MERVANE_CHECK_PARAM(read_finite_f32(s, "bias", "lod.bias", l.bias));
  MERVANE_CHECK_PARAM(read_finite_f32(s, "lod0_bias", "lod.lod0_bias", l.lod0_bias));
  return l;
}

// Each row pairs an attribute name with the field it fills, and the error key gets the clamp.
// prefix, as in clamp.height_range. Rows are read in table order and the first failure ends the
// section.
ParamResult<ClampSection> read_clamp_section(AttrSource& s) {
  ClampSection c;
  const std::pair<const char*, std::array<float, 2>*> rows[] = {
      {"height_range", &c.height_range},   {"slope_range", &c.slope_range},
      {"ambient_range", &c.ambient_range}, {"shadow_range", &c.shadow_range},
      {"occlusion_range", &c.occlusion_range}};
  for (const auto& [name, field] : rows)
    MERVANE_CHECK_PARAM(store(*field, read_f32_pair(s, name, std::string("clamp.") + name)));
  return c;
}

ParamResult<SamplingSection> read_sampling_section(AttrSource& s) {
  SamplingSection r;
  const std::pair<const char*, FilterMode*> filters[] = {
      {"mag_filter", &r.mag_filter}, {"min_filter", &r.min_filter}, {"mip_filter", &r.mip_filter}};
  for (const auto& [name, field] : filters)
    MERVANE_CHECK_PARAM(store(*field, read_mode(s, name, std::string("sampling.") + name, read_filter_mode)));
  // Any result other than Ok, Unusable included, is returned as ParamError::source(). The value is
  // then clamped to 1..16: 0 or -5 gives 1, 32 gives 16.
  int64_t anisotropy = 0;
  if (s.integer("anisotropy", anisotropy) != Read::Ok) return ParamError::source();
  r.anisotropy = static_cast<uint32_t>(std::clamp<int64_t>(anisotropy, 1, 16));
  const std::pair<const char*, AddressMode*> addresses[] = {
      {"address_u", &r.address_u}, {"address_v", &r.address_v}, {"address_w", &r.address_w}};
  for (const auto& [name, field] : addresses)
    MERVANE_CHECK_PARAM(store(*field, read_mode(s, name, std::string("sampling.") + name, read_address_mode)));
  return r;
}

}  // namespace mervane::terrain
