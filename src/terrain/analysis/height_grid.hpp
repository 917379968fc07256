#pragma once
// Checks shared by the routines over a row-major height grid.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace mervane::terrain {

// The first failed check's message, in order: slice length against
// width x height (a 64-bit product, so a wrapped one cannot pass a short
// slice), either side below `min_side`, a spacing not above 0 (NaN passes).
inline std::optional<std::string> check_height_grid(std::span<const float> heights, size_t width, size_t height,
                                                    size_t min_side, const char* size_message, float dx, float dy) {
  if (heights.size() != static_cast<unsigned long long>(width) * height)
    return "Height array length " + std::to_string(heights.size()) + " does not match dimensions " +
           std::to_string(width) + "x" + std::to_string(height);
  if (width < min_side || height < min_side) return std::string(size_message);
  if (dx <= 0.0f || dy <= 0.0f) return std::string("dx and dy must be positive");
  return std::nullopt;
}

}  // namespace mervane::terrain
