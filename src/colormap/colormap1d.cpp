/*
 * Turns user colour stops into a 256-entry RGBA8 table. check_colormap1d validates counts and
 * numbers and sorts the stops, but leaves the colour texts unchecked. colormap1d_table parses
 * every colour and returns the first parse error, then samples the domain at 256 evenly spaced
 * values and interpolates between the stops that bracket each one. repr formats a Colormap1D for
 * display.
 */
#include "colormap/colormap1d.hpp"

#include <algorithm>
#include <cmath>

#include "util/format.hpp"
#include "util/utf8.hpp"

namespace mervane::colormap {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One byte from two characters: two hex digits, or '+' and one digit.
bool parse_pair(std::string_view p, uint8_t& out) {
  // A '+' followed by one digit gives that digit's value, so "+f" is 15, the same byte as "0f".
  if (p[0] == '+') {
    const int d = hex_digit(p[1]);
    if (d < 0) return false;
    out = static_cast<uint8_t>(d);
    return true;
  }
  const int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
  if (hi < 0 || lo < 0) return false;
  // For example, "a0" is 10 * 16 + 0 = 160.
  out = static_cast<uint8_t>(hi * 16 + lo);
  return true;
}

uint8_t mix(uint8_t a, uint8_t b, float f) {
  const float fa = a, fb = b;
  // The result is rounded in float and clamped, so it stays a valid byte. mix(0, 255, 0.5) =
  // round(127.5) = 128.
  const float v = std::round(fa + f * (fb - fa));
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

Result<Rgba8, std::string> parse_hex_color(std::string_view text) {
  std::string_view s = text::trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return "HTML color must be #RRGGBB, got: #" + std::string(s);
  Rgba8 out{0, 0, 0, 255};
  for (int k = 0; k < 3; ++k)
    if (!parse_pair(s.substr(k * 2, 2), out[k])) return std::string("Invalid hex color: invalid digit found in string");
  return out;
}

Result<Colormap1DSpec, std::string> check_colormap1d(std::vector<ColorStop> stops, std::array<float, 2> domain) {
  if (stops.empty()) return std::string("stops must not be empty");
  // Zero stops and one stop get separate messages.
  if (stops.size() == 1) return std::string("stops must contain at least two entries");
  for (const ColorStop& s : stops)
    if (!std::isfinite(s.value)) return std::string("stop values must be finite numbers");
  if (!std::isfinite(domain[0]) || !std::isfinite(domain[1])) return std::string("domain values must be finite");
  // Equal ends are rejected, so hi - lo is positive when the table is sampled.
  if (!(domain[0] < domain[1])) return std::string("domain min must be < max");
  // Equal values keep their given order. With two stops at one value, the first one's colour is
  // reached from below and the second's is used above, since the scan takes the first interval
  // that contains v.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const ColorStop& a, const ColorStop& b) { return a.value < b.value; });
  return Colormap1DSpec{std::move(stops), domain};
}

Result<RgbaTable, std::string> colormap1d_table(const Colormap1DSpec& spec) {
  const auto& stops = spec.stops;
  std::vector<Rgba8> colors;
  colors.reserve(stops.size());
  for (const ColorStop& s : stops) {
    auto c = parse_hex_color(s.color);
    if (!c) return c.error();
    colors.push_back(c.value());
  }
  const float lo = spec.domain[0], hi = spec.domain[1];
  RgbaTable table;
  for (int i = 0; i < 256; ++i) {
    // With domain (0, 10), entry 0 samples 0, entry 51 samples 2 and entry 255 samples 10.
    const float v = static_cast<float>(i) / 255.0f * (hi - lo) + lo;
    // The last colour is the default, used when v is at or past the last stop.
    Rgba8 c = colors.back();
    // Values at or below the first stop take the first colour.
    if (stops.front().value >= v) {
      c = colors.front();
    } else if (v < stops.back().value) {
      for (size_t k = 0; k + 1 < stops.size(); ++k) {
        const float a = stops[k].value, b = stops[k + 1].value;
        if (!(a <= v && v <= b)) continue;
        // A zero-width interval between equal stop values would divide by zero; it takes the left
        // colour instead.
        float f = b > a ? (v - a) / (b - a) : 0.0f;
        f = std::clamp(f, 0.0f, 1.0f);
        // Alpha is interpolated too, though parse_hex_color always sets it to 255.
        for (int ch = 0; ch < 4; ++ch) c[ch] = mix(colors[k][ch], colors[k + 1][ch], f);
        break;
      }
    }
    std::copy(c.begin(), c.end(), table.begin() + i * 4);
  }
  return table;
}

std::string repr(const Colormap1D& c) {
  return "Colormap1D(stops=" + std::to_string(c.stops.size()) + ", domain=(" + fmt::fixed(c.domain[0], 3) + ", " +
         fmt::fixed(c.domain[1], 3) + "), lut_refs=" + std::to_string(c.lut_refs()) + ")";
}

}  // namespace mervane::colormap
