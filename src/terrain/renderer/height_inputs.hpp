#pragma once
// CPU preparation of the frame's height inputs: the coarse horizon ambient
// occlusion derived from the heights' range fractions, and the water mask as
// bytes.
#include <cstdint>
#include <span>
#include <vector>

namespace mervane::terrain {

// Every height as the shaders take it: (h - low) / max(high - low, 1e-6)
// clamped to [0, 1]. Heights in [0, 1] with the range (0, 1) are kept
// bit for bit; NaN stays NaN.
std::vector<float> range_fractions(std::span<const float> heights, float low, float high);

// One factor in [0.01, 1] per sample (row-major, `columns` wide): 1 minus
// the mean elevation angle, over pi/2, of the higher samples of the 17 x 17
// window around it (height differences times 10, mean capped at 0.9).
std::vector<float> coarse_horizon_ao(std::span<const float> heights, uint32_t columns, uint32_t rows);

struct WaterMaskBytes {
  std::vector<uint8_t> bytes;  // clamp(v, 0, 1) * 255 truncated; NaN gives 0
  uint64_t water_count = 0;    // samples with clamp(v, 0, 1) > 0
  bool distance_encoded = false;  // some sample strictly between 0.01 and 0.99
};
WaterMaskBytes water_mask_bytes(std::span<const float> values);

}  // namespace mervane::terrain
