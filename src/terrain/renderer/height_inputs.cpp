#include "terrain/renderer/height_inputs.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::terrain {

std::vector<float> coarse_horizon_ao(std::span<const float> h, uint32_t columns, uint32_t rows) {
  constexpr int kRadius = 8;
  constexpr float kScale = 10.0f;
  constexpr float kHalfPi = 1.5707964f;
  std::vector<float> out(size_t(columns) * rows, 1.0f);
  const int w = static_cast<int>(columns), hgt = static_cast<int>(rows);
  for (int y = 0; y < hgt; ++y) {
    for (int x = 0; x < w; ++x) {
      const float c = h[size_t(y) * columns + x];
      float sum = 0.0f;
      uint32_t count = 0;
      for (int dy = -kRadius; dy <= kRadius; ++dy) {
        if (y + dy < 0 || y + dy >= hgt) continue;
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
          if (x + dx < 0 || x + dx >= w || (dx == 0 && dy == 0)) continue;
          ++count;
          const float d = (h[size_t(y + dy) * columns + (x + dx)] - c) * kScale;
          if (d > 0.0f) {
            const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            sum += std::min(std::atan(d / dist) / kHalfPi, 1.0f);
          }
        }
      }
      if (count > 0) out[size_t(y) * columns + x] = std::max(1.0f - std::min(sum / count, 0.9f), 0.01f);
    }
  }
  return out;
}

WaterMaskBytes water_mask_bytes(std::span<const float> values) {
  WaterMaskBytes m;
  m.bytes.reserve(values.size());
  for (float v : values) {
    const float c = std::isnan(v) ? v : std::clamp(v, 0.0f, 1.0f);
    if (c > 0.0f) ++m.water_count;
    if (c > 0.01f && c < 0.99f) m.distance_encoded = true;
    m.bytes.push_back(std::isnan(c) ? 0 : static_cast<uint8_t>(std::clamp(c * 255.0f, 0.0f, 255.0f)));
  }
  return m;
}

}  // namespace mervane::terrain
