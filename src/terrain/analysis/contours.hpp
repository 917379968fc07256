#pragma once
// Iso-height segments of a regular height grid by marching squares.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::terrain {

// The most pieces one extraction returns. Each becomes a dict and a (2, 2)
// array in Python, about 400 bytes together: under 7 GB at the limit, the
// scale of the largest mesh the mesh limits allow.
inline constexpr uint64_t kMaxContourPieces = uint64_t{1} << 24;  // 16,777,216

// One straight segment inside one grid cell, oriented with the side at or
// above the level on its right (x right, y up).
struct ContourPiece {
  float level;
  std::array<std::array<float, 2>, 2> points;  // (x, y) pairs
};

// `heights` is row-major, width x height samples; sample (r, c) sits at
// (c * dx, r * dy). Pieces come level by level, then by row, column and case.
// Saddle cells always pair their crossings the same way; cells with a NaN or
// infinite corner give no pieces. A result of more than `max_pieces` pieces
// is refused after a counting pass, before any piece is kept: "contours at
// <n> levels would produce at least <count> polylines; the limit is <max>
// polylines" (counted a batch of levels at a time, stopping at the first
// batch that passes the limit).
Result<std::vector<ContourPiece>, std::string> extract_contours(std::span<const float> heights, size_t width,
                                                               size_t height, float dx, float dy,
                                                               std::span<const float> levels,
                                                               uint64_t max_pieces = kMaxContourPieces);

}  // namespace mervane::terrain
