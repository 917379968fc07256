/*
 * Caps a capture size at kCaptureImagePixelLimit pixels by scaling both sides with one factor, so
 * the aspect is kept.
 */
#include "viewer/p5/image_limit.hpp"

#include <algorithm>
#include <cmath>

#include "util/saturate.hpp"

namespace mervane::viewer {

std::pair<uint32_t, uint32_t> capped_capture_size(uint32_t width, uint32_t height) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  // A size of exactly the limit is kept. For example, 4000x2000 (8,000,000 pixels) scales by
  // sqrt(0.25) = 0.5 to 2000x1000.
  if (!(pixels > kCaptureImagePixelLimit)) return {width, height};
  const double s = std::min(1.0, std::sqrt(kCaptureImagePixelLimit / pixels));
  auto side = [s](uint32_t n) { return std::max(1u, saturating_cast<uint32_t>(std::floor(n * s))); };
  return {side(width), side(height)};
}

}  // namespace mervane::viewer
