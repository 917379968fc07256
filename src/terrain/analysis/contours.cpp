#include "terrain/analysis/contours.hpp"

#include <cmath>

#include "terrain/analysis/height_grid.hpp"

namespace mervane::terrain {

namespace {

enum Edge { kTop, kBottom, kLeft, kRight, kNone };

// Segments per case, first point to second point.
constexpr Edge kCases[16][4] = {
    {kNone, kNone, kNone, kNone},       {kLeft, kTop, kNone, kNone},      {kTop, kRight, kNone, kNone},
    {kLeft, kRight, kNone, kNone},      {kBottom, kLeft, kNone, kNone},   {kBottom, kTop, kNone, kNone},
    {kTop, kRight, kBottom, kLeft},     {kBottom, kRight, kNone, kNone},  {kRight, kBottom, kNone, kNone},
    {kLeft, kTop, kRight, kBottom},     {kTop, kBottom, kNone, kNone},    {kLeft, kBottom, kNone, kNone},
    {kRight, kLeft, kNone, kNone},      {kRight, kTop, kNone, kNone},     {kTop, kLeft, kNone, kNone},
    {kNone, kNone, kNone, kNone},
};

float crossing(float a, float b, float level) {
  return std::fabs(b - a) < 0.000001f ? 0.5f : (level - a) / (b - a);
}

}  // namespace

Result<std::vector<ContourPiece>, std::string> extract_contours(std::span<const float> heights, size_t width,
                                                               size_t height, float dx, float dy,
                                                               std::span<const float> levels) {
  constexpr const char* kTooSmall = "Width and height must be at least 2 for contouring";
  if (auto failed = check_height_grid(heights, width, height, 2, kTooSmall, dx, dy)) return *failed;

  std::vector<ContourPiece> out;
  for (const float level : levels) {
    for (size_t r = 0; r + 1 < height; ++r) {
      const float y0 = static_cast<float>(r) * dy, y1 = dy + y0;
      for (size_t c = 0; c + 1 < width; ++c) {
        const float z00 = heights[r * width + c], z01 = heights[r * width + c + 1];
        const float z10 = heights[(r + 1) * width + c], z11 = heights[(r + 1) * width + c + 1];
        // A cell with a NaN or infinite corner cannot be interpolated: no segment.
        if (!std::isfinite(z00) || !std::isfinite(z01) || !std::isfinite(z10) || !std::isfinite(z11)) continue;
        const int index = (z00 >= level) | (z01 >= level) << 1 | (z10 >= level) << 2 | (z11 >= level) << 3;
        if (index == 0 || index == 15) continue;
        const float x0 = static_cast<float>(c) * dx, x1 = dx + x0;
        auto point = [&](Edge e) -> std::array<float, 2> {
          switch (e) {
            case kTop: return {x0 + crossing(z00, z01, level) * dx, y0};
            case kBottom: return {x0 + crossing(z10, z11, level) * dx, y1};
            case kLeft: return {x0, y0 + crossing(z00, z10, level) * dy};
            default: return {x1, y0 + crossing(z01, z11, level) * dy};
          }
        };
        const Edge* segs = kCases[index];
        for (int s = 0; s < 4 && segs[s] != kNone; s += 2) out.push_back({level, {point(segs[s]), point(segs[s + 1])}});
      }
    }
  }
  return out;
}

}  // namespace mervane::terrain
