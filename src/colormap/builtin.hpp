#pragma once
// The built-in colour ramps: 256 RGBA8 entries each, sRGB encoded, alpha 255.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace mervane::colormap {

enum class BuiltinColormap : uint32_t { Viridis = 0, Magma = 1, Terrain = 2 };

using RgbaTable = std::array<uint8_t, 1024>;

// "viridis", "magma", "terrain".
const char* name_of(BuiltinColormap c);

// Matched byte for byte. Error: "Unknown colormap '<name>'. Supported:
// viridis, magma, terrain".
Result<BuiltinColormap, std::string> parse_colormap_name(std::string_view name);

// The ramp of a name as 256 RGBA8 entries; unknown names as above.
Result<RgbaTable, std::string> colormap_rgba_lut(std::string_view name);
RgbaTable colormap_rgba(BuiltinColormap c);

// sRGB bytes to linear bytes, entry by entry; alpha unchanged.
uint8_t srgb_to_linear_byte(uint8_t srgb);
RgbaTable srgb_table_to_linear(const RgbaTable& srgb);

}  // namespace mervane::colormap
