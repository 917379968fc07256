/*
 * Checks that a Light's color, position and direction hold three values each, returning the first
 * failure's message.
 */
#include "lighting/light.hpp"

namespace mervane::lighting {

std::optional<std::string> check_light_vectors(const Light& light) {
  if (light.color.size() != 3) return "color must have 3 elements (RGB)";
  if (light.position.size() != 3) return "position must have 3 elements (XYZ)";
  if (light.direction.size() != 3) return "direction must have 3 elements (XYZ)";
  return std::nullopt;
}

}  // namespace mervane::lighting
