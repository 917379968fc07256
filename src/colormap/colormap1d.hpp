#pragma once
// User colour ramps from value stops with "#RRGGBB" colours over a domain,
// sampled to a 256-entry RGBA8 table. Colours are used as stored bytes (no
// sRGB conversion).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "colormap/builtin.hpp"
#include "util/error.hpp"

namespace mervane::colormap {

struct ColorStop {
  float value = 0;
  std::string color;  // as given, untrimmed
};

using Rgba8 = std::array<uint8_t, 4>;

// Trims white space, drops every leading '#', then reads three hexadecimal
// byte pairs; alpha is 255. Errors: "HTML color must be #RRGGBB, got: #<rest>",
// "Invalid hex color: invalid digit found in string".
Result<Rgba8, std::string> parse_hex_color(std::string_view text);

// Checked stops and domain, sorted by value (stable).
struct Colormap1DSpec {
  std::vector<ColorStop> stops;
  std::array<float, 2> domain{};
};

// Validates (count, finite values, finite domain, min < max), sorts the stops
// and builds the 256-entry table: entry i is the ramp at
// (i / 255) * (max - min) + min. Every error is a ValueError text.
Result<Colormap1DSpec, std::string> check_colormap1d(std::vector<ColorStop> stops,
                                                     std::array<float, 2> domain);
Result<RgbaTable, std::string> colormap1d_table(const Colormap1DSpec& spec);

struct Colormap1DLut;  // colormap/lut_texture.hpp

// A user ramp as a value: copies share one lookup texture, which is released
// with the last holder.
struct Colormap1D {
  std::vector<ColorStop> stops;  // ascending by value
  std::shared_ptr<const Colormap1DLut> lut;
  std::array<float, 2> domain{};

  long lut_refs() const { return lut.use_count(); }
};

// "Colormap1D(stops=3, domain=(0.000, 1.000), lut_refs=1)".
std::string repr(const Colormap1D& c);

}  // namespace mervane::colormap
