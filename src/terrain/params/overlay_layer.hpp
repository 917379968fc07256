#pragma once
// A colour-map overlay of the terrain: a copy of a Colormap1D (sharing its
// lookup texture) with the height domain mapped onto it, a strength, an
// offset and a blend mode. Immutable once made.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "colormap/colormap1d.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

enum class BlendMode : uint8_t { Alpha = 0, Add = 1, Multiply = 2 };

struct OverlayLayer {
  colormap::Colormap1D colormap;  // the only kind of source
  std::array<float, 2> domain{0.0f, 1.0f};
  float strength = 1.0f;
  float offset = 0.0f;
  BlendMode blend_mode = BlendMode::Alpha;
};

// "Alpha", "Add", "Multiply".
const char* blend_mode_name(BlendMode mode);
// "alpha"; "add" or "additive"; "mul" or "multiply" (already lower-cased).
std::optional<BlendMode> blend_mode_from_lowered(std::string_view lowered);

// Checks strength (finite, >= 0), offset (finite), domain (finite, min < max)
// and the blend mode, in that order; the error is a ValueError text.
Result<OverlayLayer, std::string> make_overlay_layer(const colormap::Colormap1D& colormap, float strength,
                                                     float offset, std::string_view lowered_blend_mode,
                                                     std::array<float, 2> domain);

// "OverlayLayer(kind='Colormap1D', strength=1.000, offset=0.000, blend_mode='Alpha')".
std::string repr(const OverlayLayer& layer);

}  // namespace mervane::terrain
