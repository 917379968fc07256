/*
 * Converts a light described as a dictionary into a LightGPU record, reading through a
 * LightDictSource. parse_light_dict requires 'type', reads intensity and color first and checks
 * the type name only after them. fill_type_fields then reads that type's keys in a fixed order.
 * The first failure stops parsing. A source failure returns LightDictError::source(), and a
 * missing or malformed value returns a value error naming the key. Most keys accept an alias and
 * fall back to a default.
 */
#include "lighting/light_dict.hpp"

#include <cmath>

// Declares `var` from a LightDictResult, returning its error on failure.
#define TRY_VALUE(var, expr)                        \
  auto var##_result = (expr);                       \
  if (!var##_result) return std::move(var##_result).error(); \
  auto var = std::move(*var##_result)

namespace mervane::lighting {
namespace {

// Degrees to radians, π/180.
constexpr float kDegToRad = 0.017453292f;

using Lookup = LightDictSource::Lookup;

// The key under which a value was found: the primary key, else the alias.
// A failing alias look-up counts as absent.
struct Found {
  std::string_view key;
  bool present = false;
};

// An error while looking up the primary key is returned. An error on the alias is discarded and
// treated as absent. An empty alias skips the second lookup.
LightDictResult<Found> find_either(LightDictSource& d, std::string_view primary, std::string_view alias) {
  switch (d.find(primary)) {
    case Lookup::Present: return Found{primary, true};
    case Lookup::Failed: return LightDictError::source();
    case Lookup::Absent: break;
  }
  if (alias.empty()) return Found{};
  switch (d.find(alias)) {
    case Lookup::Present: return Found{alias, true};
    case Lookup::Failed: d.discard_error(); return Found{};
    case Lookup::Absent: return Found{};
  }
  return Found{};
}

// A number under one of two keys, or `fallback` when both are absent.
LightDictResult<float> number_or(LightDictSource& d, std::string_view primary, std::string_view alias,
                                 float fallback) {
  // Only when both keys are absent is the fallback used. A value found but unreadable as a number
  // is a source error.
  auto f = find_either(d, primary, alias);
  if (!f) return std::move(f).error();
  if (!f->present) return fallback;
  float v = 0.0f;
  if (!d.number(f->key, v)) return LightDictError::source();
  return v;
}

// A three-number vector under one of two keys; nothing when both are absent.
LightDictResult<std::optional<std::array<float, 3>>> vec3_opt(LightDictSource& d, std::string_view primary,
                                                               std::string_view alias) {
  auto f = find_either(d, primary, alias);
  if (!f) return std::move(f).error();
  if (!f->present) return std::optional<std::array<float, 3>>{};
  std::array<float, 3> v{};
  if (!d.vec3(f->key, v)) return LightDictError::source();
  return std::optional<std::array<float, 3>>{v};
}

LightDictResult<std::array<float, 3>> required_vec3(LightDictSource& d, std::string_view primary,
                                                    std::string_view alias, const char* missing) {
  auto v = vec3_opt(d, primary, alias);
  if (!v) return std::move(v).error();
  if (!*v) return LightDictError::value(missing);
  return **v;
}

LightDictResult<std::array<float, 3>> vec3_or(LightDictSource& d, std::string_view primary, std::string_view alias,
                                              std::array<float, 3> fallback) {
  auto v = vec3_opt(d, primary, alias);
  if (!v) return std::move(v).error();
  return v->value_or(fallback);
}

// A list of exactly n numbers under `key`; messages name `shown`.
template <size_t N>
LightDictResult<std::array<float, N>> number_list(LightDictSource& d, std::string_view key, std::string_view shown) {
  // Checks run in order: a list, of exactly N entries, each a number. Color with four entries
  // gives "color must have 3 elements". The message names `shown` even when the data came from an
  // alias.
  std::string name(shown);
  std::optional<size_t> size = d.list_size(key);
  if (!size) return LightDictError::value(name + " must be a list");
  if (*size != N) return LightDictError::value(name + " must have " + std::to_string(N) + " elements");
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i)
    if (!d.list_number(key, i, out[i])) return LightDictError::value(name + " elements must be floats");
  return out;
}

void set3(float (&dst)[3], const std::array<float, 3>& v) {
  for (int i = 0; i < 3; ++i) dst[i] = v[i];
}

constexpr std::array<float, 3> kDown{0.0f, -1.0f, 0.0f};

// Fills the type-specific fields, reading the type's keys in order.
LightDictResult<LightGPU> fill_type_fields(LightDictSource& d, LightType type, LightGPU r) {
  // Types that never set cones keep both cosines at 1.
  r.cone_cos[0] = r.cone_cos[1] = 1.0f;
  switch (type) {
    case LightType::Directional: {
      TRY_VALUE(az, number_or(d, "azimuth", {}, 135.0f));
      TRY_VALUE(el, number_or(d, "elevation", {}, 35.0f));
      // Azimuth 0 and elevation 0 give (0, 0, -1), and elevation 90 gives (0, -1, 0).
      set3(r.dir_ws, directional_light_dir(az, el));
      r.range = 0.0f;
      break;
    }
    case LightType::Point: {
      TRY_VALUE(pos, required_vec3(d, "position", "pos", "Point light requires 'position'"));
      TRY_VALUE(range, number_or(d, "range", {}, 100.0f));
      set3(r.pos_ws, pos);
      r.range = range;
      break;
    }
    case LightType::Spot: {
      TRY_VALUE(pos, required_vec3(d, "position", "pos", "Spot light requires 'position'"));
      TRY_VALUE(dir, required_vec3(d, "direction", "dir", "Spot light requires 'direction'"));
      TRY_VALUE(range, number_or(d, "range", {}, 100.0f));
      // "angle" is an alias of cone_angle. The inner angle defaults to 0.6 of the cone, read after
      // it, so cone 35 gives inner 21, with cosines ≈ 0.934 and ≈ 0.819.
      TRY_VALUE(cone, number_or(d, "cone_angle", "angle", 35.0f));
      TRY_VALUE(inner, number_or(d, "inner_angle", {}, 0.6f * cone));
      set3(r.pos_ws, pos);
      set3(r.dir_ws, dir);
      r.range = range;
      r.cone_cos[0] = std::cos(inner * kDegToRad);
      r.cone_cos[1] = std::cos(cone * kDegToRad);
      break;
    }
    case LightType::Environment: {
      auto f = find_either(d, "texture_index", "env_texture_index");
      if (!f) return std::move(f).error();
      uint32_t index = 0;
      if (f->present && !d.index(f->key, index)) return LightDictError::source();
      r.env_texture_index = index;
      // Environment lights are white whatever color the dictionary gave.
      r.color[0] = r.color[1] = r.color[2] = 1.0f;
      r.range = 0.0f;
      break;
    }
    case LightType::AreaRect: {
      TRY_VALUE(pos, required_vec3(d, "position", "pos", "Area rect light requires 'position'"));
      TRY_VALUE(dir, vec3_or(d, "direction", "dir", kDown));
      // Presence is tested first, so a missing extent gets its own message rather than a list
      // error from parse_area_extent.
      auto f = find_either(d, "area_extent", {});
      if (!f) return std::move(f).error();
      if (!f->present) return LightDictError::value("Area rect light requires 'area_extent'");
      TRY_VALUE(extent, parse_area_extent(d, "area_extent"));
      set3(r.pos_ws, pos);
      set3(r.dir_ws, dir);
      r.area_half[0] = extent[0];
      r.area_half[1] = extent[1];
      // Every area type gets a fixed range of 100. Range keys are never read for these types.
      r.range = 100.0f;
      break;
    }
    case LightType::AreaDisk: {
      TRY_VALUE(pos, required_vec3(d, "position", "pos", "Area disk light requires 'position'"));
      TRY_VALUE(dir, vec3_or(d, "direction", "dir", kDown));
      TRY_VALUE(radius, number_or(d, "radius", {}, 1.0f));
      set3(r.pos_ws, pos);
      set3(r.dir_ws, dir);
      r.area_half[0] = radius;
      r.range = 100.0f;
      break;
    }
    case LightType::AreaSphere: {
      TRY_VALUE(pos, required_vec3(d, "position", "pos", "Area sphere light requires 'position'"));
      TRY_VALUE(radius, number_or(d, "radius", {}, 1.0f));
      set3(r.pos_ws, pos);
      r.area_half[0] = radius;
      r.range = 100.0f;
      break;
    }
  }
  return r;
}

}  // namespace

// Matches exact lowercase names only. Compound types accept both the joined and the underscored
// spelling.
std::optional<LightType> light_type_from_name(std::string_view n) {
  if (n == "directional") return LightType::Directional;
  if (n == "point") return LightType::Point;
  if (n == "spot") return LightType::Spot;
  if (n == "env" || n == "environment") return LightType::Environment;
  if (n == "arearect" || n == "area_rect") return LightType::AreaRect;
  if (n == "areadisk" || n == "area_disk") return LightType::AreaDisk;
  if (n == "areasphere" || n == "area_sphere") return LightType::AreaSphere;
  return std::nullopt;
}

std::array<float, 3> directional_light_dir(float azimuth_deg, float elevation_deg) {
  float a = azimuth_deg * kDegToRad;
  float e = elevation_deg * kDegToRad;
  // Positive azimuth turns the direction toward +x. Positive elevation points it downward along
  // -y.
  return {std::sin(a) * std::cos(e), -std::sin(e), -std::cos(a) * std::cos(e)};
}

LightDictResult<std::array<float, 2>> parse_area_extent(LightDictSource& d, std::string_view key) {
  return number_list<2>(d, key, "area_extent");
}

LightDictResult<LightGPU> parse_light_dict(LightDictSource& d) {
  switch (d.find("type")) {
    case Lookup::Absent: return LightDictError::value("Light dict must have 'type' key");
    case Lookup::Failed: return LightDictError::source();
    case Lookup::Present: break;
  }
  std::string type_text, lowered;
  if (!d.text("type", type_text, lowered)) return LightDictError::source();

  LightGPU r;
  // Intensity and color are read before the type name is checked, so their errors are reported
  // before an unknown type.
  auto intensity = number_or(d, "intensity", "power", 1.0f);
  if (!intensity) return std::move(intensity).error();
  r.intensity = *intensity;

  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  auto cf = find_either(d, "color", "rgb");
  if (!cf) return std::move(cf).error();
  if (cf->present) {
    // The key found may be "rgb", but messages still say "color".
    auto c = number_list<3>(d, cf->key, "color");
    if (!c) return std::move(c).error();
    color = *c;
  }
  set3(r.color, color);

  // Matches the lowered text from the source, while the error message quotes the text as given.
  std::optional<LightType> type = light_type_from_name(lowered);
  if (!type) return LightDictError::value("Unknown light type: " + type_text);
  r.type_ = static_cast<uint32_t>(*type);
  return fill_type_fields(d, *type, r);
}

}  // namespace mervane::lighting

#undef TRY_VALUE
