#pragma once
// CPU preparation of the frame's height inputs: the coarse horizon ambient
// occlusion derived from the drawn heights, and the water mask as bytes.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace mervane::terrain {

// The heights as the frame draws them: clamped to [low, high] as fractions
// of that range, times the drawn relief z_scale x (high - low). A DEM in
// metres with its range and a z_scale per metre gives the values of the
// same DEM normalised with the range (0, 1). NaN stays NaN.
std::vector<float> drawn_heights(std::span<const float> heights, float low, float high, float z_scale);

// One factor in [0.01, 1] per sample (row-major, `columns` wide): 1 minus
// the mean elevation angle, over pi/2, of the higher samples of the 17 x 17
// window around it (mean capped at 0.9). `cell` is the horizontal side of a
// sample along x and y in the heights' unit: the frame's drawn heights over
// its drawn extent give the elevation angles of the surface it draws.
std::vector<float> coarse_horizon_ao(std::span<const float> heights, uint32_t columns, uint32_t rows,
                                     std::array<float, 2> cell);

struct WaterMaskBytes {
  std::vector<uint8_t> bytes;  // clamp(v, 0, 1) * 255 truncated; NaN gives 0
  uint64_t water_count = 0;    // samples with clamp(v, 0, 1) > 0
  bool distance_encoded = false;  // some sample strictly between 0.01 and 0.99
};
WaterMaskBytes water_mask_bytes(std::span<const float> values);

}  // namespace mervane::terrain
