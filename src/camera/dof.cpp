/*
 * Thin-lens depth-of-field math in float. depth_of_field_range derives the near and far limits of
 * acceptable sharpness from the hyperfocal distance, and circle_of_confusion gives the blur size
 * of a point at a depth. The formulas do not validate their arguments; check_positive is the test
 * offered for each one.
 */
#include "camera/dof.hpp"

#include <cmath>
#include <limits>

namespace mervane::camera {

std::optional<std::string> check_positive(const char* name, float value) {
  if (std::isfinite(value) && value > 0.0f) return std::nullopt;
  return std::string(name) + " must be finite and > 0";
}

float hyperfocal_distance(float f, float n, float c) { return (f * f) / (c * n) + f; }

DofRange depth_of_field_range(float f, float n, float s, float c) {
  const float h = hyperfocal_distance(f, n, c);
  const float near_distance = (h * s) / ((h + s) - f);
  // The far limit is finite only while s < H - f. For example, f = 50, N = 2 and c = 0.03 give H =
  // 2500 / 0.06 + 50 ≈ 41717, so any focus at or beyond about 41667 is sharp to infinity.
  const float far_distance =
      h - f > s ? (h * s) / ((h - s) + f) : std::numeric_limits<float>::infinity();
  return {near_distance, far_distance};
}

float circle_of_confusion(float d, float f, float a, float s, float w) {
  const float v = (f + s) * d;
  // Guards a near-zero or negative denominator by reporting no blur.
  if (v < 0.001f) return 0.0f;
  return ((f * a) * std::fabs(d - s)) / v * w;
}

}  // namespace mervane::camera
