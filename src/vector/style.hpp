#pragma once
// The style every vector feature and every point or line definition carries.
#include <array>
#include <optional>
#include <string>

namespace mervane::vector {

using Vec2 = std::array<float, 2>;
using Rgba = std::array<float, 4>;

struct VectorStyle {
  Rgba fill_color{};
  Rgba stroke_color{};
  float stroke_width = 1.0f;
  float point_size = 4.0f;
};

// The point checks shared by the store and the point renderer: "Point has
// non-finite coordinates: (x, y)", then "Point size must be positive and
// finite, got s" (zero, negative, infinite or NaN sizes; subnormals pass).
std::optional<std::string> check_point(Vec2 position, float size);

}  // namespace mervane::vector
