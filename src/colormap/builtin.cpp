/*
 * Names, parses and expands the three built-in colour ramps. parse_colormap_name compares a name
 * with name_of for each entry of kAll. colormap_rgba widens a 256x3 byte table to RGBA with opaque
 * alpha, and colormap_rgba_lut chains the two. srgb_table_to_linear decodes a table byte by byte
 * for texture formats that store linear values.
 */
#include "colormap/builtin.hpp"

#include <algorithm>
#include <cmath>

#include "colormap/builtin_tables.hpp"

namespace mervane::colormap {
namespace {

// This order fixes both the search order and the order of names in the error text.
constexpr BuiltinColormap kAll[] = {BuiltinColormap::Viridis, BuiltinColormap::Magma, BuiltinColormap::Terrain};

}  // namespace

const char* name_of(BuiltinColormap c) {
  switch (c) {
    case BuiltinColormap::Viridis: return "viridis";
    case BuiltinColormap::Magma: return "magma";
    case BuiltinColormap::Terrain: return "terrain";
  }
  // Reached only for a value outside the enumerators, such as one cast from an out-of-range
  // integer.
  return "viridis";
}

Result<BuiltinColormap, std::string> parse_colormap_name(std::string_view name) {
  for (BuiltinColormap c : kAll)
    if (name == name_of(c)) return c;
  std::string supported;
  // A separator goes only between names, giving "viridis, magma, terrain".
  for (BuiltinColormap c : kAll) supported += (supported.empty() ? "" : ", ") + std::string(name_of(c));
  return "Unknown colormap '" + std::string(name) + "'. Supported: " + supported;
}

RgbaTable colormap_rgba(BuiltinColormap c) {
  // Any value other than Magma or Terrain reads the viridis table.
  const uint8_t(*rgb)[3] = c == BuiltinColormap::Magma     ? tables::kMagma
                           : c == BuiltinColormap::Terrain ? tables::kTerrain
                                                           : tables::kViridis;
  RgbaTable out;
  for (size_t i = 0; i < 256; ++i) {
    out[i * 4 + 0] = rgb[i][0];
    out[i * 4 + 1] = rgb[i][1];
    out[i * 4 + 2] = rgb[i][2];
    out[i * 4 + 3] = 255;
  }
  return out;
}

Result<RgbaTable, std::string> colormap_rgba_lut(std::string_view name) {
  auto c = parse_colormap_name(name);
  if (!c) return c.error();
  return colormap_rgba(c.value());
}

uint8_t srgb_to_linear_byte(uint8_t srgb) {
  const float c = static_cast<float>(srgb) / 255.0f;
  // Piecewise sRGB decoding: linear below 0.04045, a 2.4 power above. For example, byte 128 gives
  // c ≈ 0.502, v ≈ 0.216, and 55.05 + 0.5, which truncates to 55.
  float v = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  v = std::clamp(v, 0.0f, 1.0f);
  // Adding 0.5 before the truncating cast rounds to nearest.
  return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

RgbaTable srgb_table_to_linear(const RgbaTable& srgb) {
  RgbaTable out;
  for (size_t i = 0; i < srgb.size(); i += 4) {
    for (size_t k = 0; k < 3; ++k) out[i + k] = srgb_to_linear_byte(srgb[i + k]);
    out[i + 3] = srgb[i + 3];
  }
  return out;
}

}  // namespace mervane::colormap
