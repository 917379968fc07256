/*
 * Validates and describes colour-map overlays. Blend modes are mapped between names and values in
 * both directions. make_overlay_layer checks its numbers in a fixed order and returns the first
 * failure as text, and repr formats a layer for display.
 */
#include "terrain/params/overlay_layer.hpp"

#include <cmath>

#include "util/format.hpp"

namespace mervane::terrain {

const char* blend_mode_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Alpha: return "Alpha";
    case BlendMode::Add: return "Add";
    case BlendMode::Multiply: return "Multiply";
  }
  // Reached only for a value outside the enum's three cases, which also prints as "Alpha".
  return "Alpha";
}

// The input must already be lower case: "Alpha" gives none.
std::optional<BlendMode> blend_mode_from_lowered(std::string_view lowered) {
  if (lowered == "alpha") return BlendMode::Alpha;
  if (lowered == "add" || lowered == "additive") return BlendMode::Add;
  if (lowered == "mul" || lowered == "multiply") return BlendMode::Multiply;
  return std::nullopt;
}

Result<OverlayLayer, std::string> make_overlay_layer(const colormap::Colormap1D& colormap, float strength,
                                                     float offset, std::string_view lowered_blend_mode,
                                                     std::array<float, 2> domain) {
  if (!std::isfinite(strength) || strength < 0.0f) return std::string("strength must be finite and >= 0");
  if (!std::isfinite(offset)) return std::string("offset must be a finite value");
  if (!std::isfinite(domain[0]) || !std::isfinite(domain[1]))
    return std::string("domain values must be finite floats");
  // The negated comparison also rejects equal ends, such as (1, 1).
  if (!(domain[0] < domain[1])) return std::string("domain min must be < max");
  const auto blend = blend_mode_from_lowered(lowered_blend_mode);
  if (!blend)
    return "Unsupported blend_mode '" + std::string(lowered_blend_mode) +
           "'. Expected 'Alpha', 'Add', or 'Multiply'";
  return OverlayLayer{colormap, domain, strength, offset, *blend};
}

// Three decimals, so a strength of 0.5 prints as "0.500".
std::string repr(const OverlayLayer& layer) {
  return "OverlayLayer(kind='Colormap1D', strength=" + fmt::fixed(layer.strength, 3) +
         ", offset=" + fmt::fixed(layer.offset, 3) + ", blend_mode='" + blend_mode_name(layer.blend_mode) + "')";
}

}  // namespace mervane::terrain
