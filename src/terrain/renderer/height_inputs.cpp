#include "terrain/renderer/height_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace mervane::terrain {

namespace {

constexpr int kRadius = 8;
constexpr float kScale = 10.0f;
constexpr float kHalfPi = 1.5707964f;

// Rows [y0, y1) of the map; each sample's sum runs in the same order
// whatever the split.
void horizon_ao_rows(std::span<const float> h, int w, int hgt, int y0, int y1, float* out) {
  float dist[2 * kRadius + 1][2 * kRadius + 1];
  for (int dy = -kRadius; dy <= kRadius; ++dy)
    for (int dx = -kRadius; dx <= kRadius; ++dx)
      dist[dy + kRadius][dx + kRadius] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < w; ++x) {
      const float c = h[size_t(y) * w + x];
      float sum = 0.0f;
      uint32_t count = 0;
      for (int dy = -kRadius; dy <= kRadius; ++dy) {
        if (y + dy < 0 || y + dy >= hgt) continue;
        const float* row = h.data() + size_t(y + dy) * w;
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
          if (x + dx < 0 || x + dx >= w || (dx == 0 && dy == 0)) continue;
          ++count;
          const float d = (row[x + dx] - c) * kScale;
          if (d > 0.0f) sum += std::min(std::atan(d / dist[dy + kRadius][dx + kRadius]) / kHalfPi, 1.0f);
        }
      }
      if (count > 0) out[size_t(y) * w + x] = std::max(1.0f - std::min(sum / count, 0.9f), 0.01f);
    }
  }
}

}  // namespace

std::vector<float> coarse_horizon_ao(std::span<const float> h, uint32_t columns, uint32_t rows) {
  std::vector<float> out(size_t(columns) * rows, 1.0f);
  const int w = static_cast<int>(columns), hgt = static_cast<int>(rows);
  // Large maps are split by rows over the cores (about 288 neighbours per sample).
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const int parts = out.size() >= (1u << 16) ? static_cast<int>(std::min<unsigned>(cores, rows)) : 1;
  std::vector<std::thread> workers;
  for (int p = 1; p < parts; ++p)
    workers.emplace_back(horizon_ao_rows, h, w, hgt, hgt * p / parts, hgt * (p + 1) / parts, out.data());
  horizon_ao_rows(h, w, hgt, 0, hgt / parts, out.data());
  for (std::thread& t : workers) t.join();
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
