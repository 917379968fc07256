/*
 * Chooses a BuildingMaterial from tag text using three constant tables: material presets under
 * several alias names, colour names, and building types that point at shared presets.
 * infer_building_material tries the material keys, then the colour keys, then the building type.
 * Name lookups go through material_by_name, which lower-cases and trims the text. Each table is
 * scanned in order and the first exact match wins. Hex colours are read as sRGB bytes and
 * converted to linear albedo.
 */
#include "buildings/building_materials.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "util/utf8.hpp"

namespace mervane::buildings {
namespace {

// An alias and the material it selects; several aliases copy the same constant, so changing a
// k-constant changes every alias that uses it.
struct Preset {
  std::string_view name;
  BuildingMaterial material;
};

// Emissive is always 0. The metallic and ior defaults equal the BuildingMaterial defaults, so a
// preset differs from the default material only in the values passed.
constexpr BuildingMaterial pbr(float r, float g, float b, float roughness, float metallic = 0.0f,
                               float ior = 1.5f) {
  return {{r, g, b}, roughness, metallic, ior, 0.0f};
}

constexpr BuildingMaterial kWood = pbr(0.5f, 0.35f, 0.2f, 0.7f);
constexpr BuildingMaterial kBrick = pbr(0.55f, 0.25f, 0.18f, 0.75f);
constexpr BuildingMaterial kOldBrick = pbr(0.45f, 0.22f, 0.15f, 0.85f);
constexpr BuildingMaterial kConcrete = pbr(0.6f, 0.58f, 0.55f, 0.7f);
constexpr BuildingMaterial kWeatheredConcrete = pbr(0.45f, 0.42f, 0.4f, 0.8f);
constexpr BuildingMaterial kStone = pbr(0.65f, 0.6f, 0.5f, 0.6f);
constexpr BuildingMaterial kGlass = pbr(0.04f, 0.04f, 0.05f, 0.1f, 0.0f, 1.52f);
constexpr BuildingMaterial kSteel = pbr(0.56f, 0.57f, 0.58f, 0.35f, 0.9f, 2.5f);
constexpr BuildingMaterial kAluminium = pbr(0.91f, 0.92f, 0.92f, 0.3f, 0.95f, 1.44f);
constexpr BuildingMaterial kRoofMetal = pbr(0.6f, 0.6f, 0.62f, 0.4f, 0.7f, 2.0f);
constexpr BuildingMaterial kTiles = pbr(0.6f, 0.3f, 0.15f, 0.7f);
constexpr BuildingMaterial kAsphalt = pbr(0.25f, 0.25f, 0.27f, 0.9f);
constexpr BuildingMaterial kPaintedWood = pbr(0.9f, 0.9f, 0.88f, 0.5f);

// Matched against lowered and trimmed keys, so an entry holding upper-case letters or surrounding
// spaces could never be found.
constexpr Preset kPresets[] = {
    {"wood", kWood},
    {"timber", kWood},
    {"brick", kBrick},
    {"bricks", kBrick},
    {"brick_old", kOldBrick},
    {"old_brick", kOldBrick},
    {"weathered_brick", kOldBrick},
    {"concrete", kConcrete},
    {"cement", kConcrete},
    {"concrete_weathered", kWeatheredConcrete},
    {"weathered_concrete", kWeatheredConcrete},
    {"stone", kStone},
    {"limestone", kStone},
    {"sandstone", pbr(0.76f, 0.65f, 0.45f, 0.7f)},
    {"granite", pbr(0.35f, 0.33f, 0.32f, 0.4f)},
    {"marble", pbr(0.92f, 0.9f, 0.88f, 0.25f)},
    {"stucco", pbr(0.88f, 0.86f, 0.82f, 0.65f)},
    {"render", pbr(0.88f, 0.86f, 0.82f, 0.65f)},
    {"plaster", pbr(0.88f, 0.86f, 0.82f, 0.65f)},
    {"glass", kGlass},
    {"steel", kSteel},
    {"metal", kSteel},
    {"aluminum", kAluminium},
    {"aluminium", kAluminium},
    {"roof_metal", kRoofMetal},
    {"metal_roof", kRoofMetal},
    {"tiles", kTiles},
    {"roof_tiles", kTiles},
    {"terracotta", kTiles},
    {"slate", pbr(0.3f, 0.32f, 0.35f, 0.5f)},
    {"asphalt", kAsphalt},
    {"shingles", kAsphalt},
    {"wood_painted", kPaintedWood},
    {"painted_wood", kPaintedWood},
};

struct NamedColour {
  std::string_view name;
  std::array<float, 3> rgb;
};

// Named colours are returned as albedo unchanged, with no sRGB-to-linear step. Only hex values
// pass through srgb_to_linear.
constexpr NamedColour kColours[] = {
    {"red", {1.0f, 0.0f, 0.0f}},   {"tan", {0.82f, 0.71f, 0.55f}},   {"blue", {0.0f, 0.0f, 1.0f}},
    {"gray", {0.5f, 0.5f, 0.5f}},  {"grey", {0.5f, 0.5f, 0.5f}},     {"pink", {1.0f, 0.75f, 0.8f}},
    {"white", {1.0f, 1.0f, 1.0f}}, {"black", {0.0f, 0.0f, 0.0f}},    {"green", {0.0f, 0.5f, 0.0f}},
    {"brown", {0.6f, 0.3f, 0.1f}}, {"beige", {0.96f, 0.96f, 0.86f}}, {"cream", {1.0f, 0.99f, 0.82f}},
    {"yellow", {1.0f, 1.0f, 0.0f}}, {"orange", {1.0f, 0.65f, 0.0f}},
};

// The pointer refers to a constexpr preset of static storage duration, so dereferencing it at
// lookup time is always valid.
struct BuildingType {
  std::string_view value;
  const BuildingMaterial* preset;
};

// Compared only after lowering, never after trimming, so a value such as " house" matches nothing
// here.
constexpr BuildingType kBuildingTypes[] = {
    {"barn", &kWood},         {"farm", &kWood},          {"shed", &kWood},        {"cabin", &kWood},
    {"house", &kBrick},       {"terrace", &kBrick},      {"detached", &kBrick},   {"residential", &kBrick},
    {"semidetached_house", &kBrick},
    {"hotel", &kGlass},       {"office", &kGlass},       {"retail", &kGlass},     {"commercial", &kGlass},
    {"skyscraper", &kGlass},
    {"hangar", &kConcrete},   {"warehouse", &kConcrete}, {"industrial", &kConcrete}, {"apartments", &kConcrete},
    {"civic", &kStone},       {"church", &kStone},       {"castle", &kStone},     {"palace", &kStone},
    {"public", &kStone},      {"monument", &kStone},     {"cathedral", &kStone},  {"government", &kStone},
};

// Returns -1 for any character outside 0-9, a-f and A-F; the callers treat a negative result as a
// parse failure.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits, or "+" and one hex digit.
int hex_pair(char a, char b) {
  // The low digit is checked first, so a bad second character fails even in the "+" form. For
  // example, ('1','f') gives 31 and ('+','f') gives 15.
  const int lo = hex_digit(b);
  if (lo < 0) return -1;
  if (a == '+') return lo;
  const int hi = hex_digit(a);
  return hi < 0 ? -1 : hi * 16 + lo;
}

// Uses the standard sRGB transfer curve. For example, 255 gives 1.0, and 10 gives c ≈ 0.0392 on
// the linear segment, so about 0.00304.
float srgb_to_linear(int value) {
  const float c = static_cast<float>(value) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A colour name or a "#rrggbb" / "#rgb" value (already trimmed and lowered).
std::optional<std::array<float, 3>> parse_colour(std::string_view s) {
  // Names are tried before the '#' check, so a table name always wins over the hex paths.
  for (const NamedColour& c : kColours)
    if (s == c.name) return c.rgb;
  if (s.empty() || s[0] != '#') return std::nullopt;
  int rgb[3];
  if (s.size() == 7) {
    for (int i = 0; i < 3; ++i)
      if ((rgb[i] = hex_pair(s[1 + 2 * i], s[2 + 2 * i])) < 0) return std::nullopt;
  } else if (s.size() == 4) {
    // Each short-form digit is multiplied by 17 to repeat the nibble: 'f' becomes 255 and 'a'
    // becomes 170.
    for (int i = 0; i < 3; ++i)
      if ((rgb[i] = hex_digit(s[1 + i])) < 0) return std::nullopt;
      else rgb[i] *= 17;
  } else {
    return std::nullopt;
  }
  return std::array<float, 3>{srgb_to_linear(rgb[0]), srgb_to_linear(rgb[1]), srgb_to_linear(rgb[2])};
}

}  // namespace

BuildingMaterial material_by_name(std::string_view name) {
  // key is a view into lowered, so lowered must stay alive while key is used.
  const std::string lowered = text::lower_for_ascii_lookup(name);
  const std::string_view key = text::trim(lowered);
  for (const Preset& p : kPresets)
    if (key == p.name) return p.material;
  // An empty or unknown name yields the default material, never a failure.
  return {};
}

BuildingMaterial infer_building_material(const PropertyMap& tags) {
  // The first key present decides, even when its name is unknown: that case returns the default,
  // and the colour and type rules are never consulted.
  for (const char* key : {"building:material", "building:facade:material", "material"})
    if (const std::string* name = find_property(tags, key)) return material_by_name(*name);

  const std::string* colour = find_property(tags, "building:colour");
  if (!colour) colour = find_property(tags, "building:color");
  if (colour) {
    // The text is trimmed before lowering here, so parse_colour receives the form it expects.
    if (auto rgb = parse_colour(text::lower_for_ascii_lookup(text::trim(*colour)))) {
      // Only the albedo comes from the colour; roughness, metallic, ior and emissive stay at their
      // defaults.
      BuildingMaterial m;
      m.albedo = *rgb;
      return m;
    }
  }

  if (const std::string* building = find_property(tags, "building")) {
    const std::string type = text::lower_for_ascii_lookup(*building);
    for (const BuildingType& t : kBuildingTypes)
      if (type == t.value) return *t.preset;
  }
  return {};
}

}  // namespace mervane::buildings
