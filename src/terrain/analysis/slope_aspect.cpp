#include "terrain/analysis/slope_aspect.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/analysis/height_grid.hpp"

namespace mervane::terrain {

Result<std::vector<SlopeAspect>, std::string> compute_slope_aspect(std::span<const float> heights, size_t width,
                                                                  size_t height, float dx, float dy) {
  constexpr const char* kTooSmall = "Width and height must be at least 3 for finite differences";
  if (auto failed = check_height_grid(heights, width, height, 3, kTooSmall, dx, dy)) return *failed;

  constexpr float kHalfPi = 1.5707964f, kTwoPi = 6.2831855f, kPi = 3.1415927f;
  std::vector<SlopeAspect> out;
  out.reserve(heights.size());
  for (size_t r = 0; r < height; ++r) {
    const size_t rp = r == 0 ? 0 : r - 1, rn = std::min(r + 1, height - 1);
    for (size_t c = 0; c < width; ++c) {
      const size_t cp = c == 0 ? 0 : c - 1, cn = std::min(c + 1, width - 1);
      const float dzdx = (heights[r * width + cn] - heights[r * width + cp]) / (static_cast<float>(cn - cp) * dx);
      const float dzdy = (heights[rn * width + c] - heights[rp * width + c]) / (static_cast<float>(rn - rp) * dy);
      float slope = std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy));
      float aspect = 0.0f;
      if (!(dzdx == 0.0f && dzdy == 0.0f)) {
        aspect = std::atan2(-dzdy, -dzdx) + kHalfPi;
        if (aspect < 0.0f)
          aspect += kTwoPi;
        else if (aspect >= kTwoPi)
          aspect -= kTwoPi;
      }
      slope = slope * 180.0f / kPi;
      aspect = aspect * 180.0f / kPi;
      // fmax/fmin drop a NaN operand, so a NaN angle becomes 0.
      out.push_back({std::fmin(std::fmax(slope, 0.0f), 90.0f), std::fmin(std::fmax(aspect, 0.0f), 360.0f)});
    }
  }
  return out;
}

}  // namespace mervane::terrain
