#pragma once
// Slope and aspect of a regular height grid by finite differences.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::terrain {

struct SlopeAspect {
  float slope;   // degrees, 0..90
  float aspect;  // degrees clockwise from decreasing row index, 0..360; 0 when flat
};

// `heights` is row-major, width x height samples; dx spaces columns, dy rows.
// Central differences inside, one-sided on the border; a NaN angle reads 0.
Result<std::vector<SlopeAspect>, std::string> compute_slope_aspect(std::span<const float> heights, size_t width,
                                                                  size_t height, float dx, float dy);

// The same values written into `slope` and `aspect`, each width x height
// long, with the rows split over the cores on large grids. The arctangents
// are a polynomial within 2 ulp of the library's where every difference is
// finite.
Result<void, std::string> compute_slope_aspect_into(std::span<const float> heights, size_t width, size_t height,
                                                    float dx, float dy, std::span<float> slope,
                                                    std::span<float> aspect);

}  // namespace mervane::terrain
