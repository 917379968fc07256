#pragma once
// Iso-height segments of a regular height grid by marching squares.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::terrain {

// One straight segment inside one grid cell, oriented with the side at or
// above the level on its right (x right, y up).
struct ContourPiece {
  float level;
  std::array<std::array<float, 2>, 2> points;  // (x, y) pairs
};

// `heights` is row-major, width x height samples; sample (r, c) sits at
// (c * dx, r * dy). Pieces come level by level, then by row, column and case.
// Saddle cells always pair their crossings the same way; cells with a NaN or
// infinite corner give no pieces.
Result<std::vector<ContourPiece>, std::string> extract_contours(std::span<const float> heights, size_t width,
                                                               size_t height, float dx, float dy,
                                                               std::span<const float> levels);

}  // namespace mervane::terrain
