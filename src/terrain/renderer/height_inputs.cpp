#include "terrain/renderer/height_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "terrain/analysis/row_split.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#include <dlfcn.h>
#include <immintrin.h>
#define MERVANE_AO_AVX2 1
#endif

namespace mervane::terrain {

namespace {

constexpr int kRadius = 8;
constexpr int kSide = 2 * kRadius + 1;
constexpr float kScale = 10.0f;
constexpr float kHalfPi = 1.5707964f;

// The heights with kRadius columns of -inf on both sides of every row: a
// neighbour past the left or right edge is never higher than its centre, so
// whole blocks of centres share one loop without bounds checks. Rows outside
// the map are skipped by the loops themselves.
struct PaddedHeights {
  std::vector<float> values;
  int stride = 0;
  const float* row(int y) const { return values.data() + size_t(y) * stride + kRadius; }
};

PaddedHeights pad_columns(std::span<const float> h, int w, int hgt) {
  PaddedHeights p;
  p.stride = w + 2 * kRadius;
  p.values.assign(size_t(p.stride) * hgt, -std::numeric_limits<float>::infinity());
  for (int y = 0; y < hgt; ++y) std::copy_n(h.data() + size_t(y) * w, w, p.values.data() + size_t(y) * p.stride + kRadius);
  return p;
}

struct Window {
  float dist[kSide][kSide];
  Window() {
    for (int dy = -kRadius; dy <= kRadius; ++dy)
      for (int dx = -kRadius; dx <= kRadius; ++dx)
        dist[dy + kRadius][dx + kRadius] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  }
};

// Neighbours of (x, y) inside the map.
uint32_t neighbour_count(int x, int y, int w, int hgt) {
  const int cols = std::min(x + kRadius, w - 1) - std::max(x - kRadius, 0) + 1;
  const int rows = std::min(y + kRadius, hgt - 1) - std::max(y - kRadius, 0) + 1;
  return static_cast<uint32_t>(cols * rows - 1);
}

float factor(float sum, uint32_t count) { return std::max(1.0f - std::min(sum / count, 0.9f), 0.01f); }

// One sample; neighbours in row-major window order, like the vector path.
float scalar_sum(const PaddedHeights& p, const Window& win, int x, int y, int hgt) {
  const float c = p.row(y)[x];
  float sum = 0.0f;
  for (int dy = -kRadius; dy <= kRadius; ++dy) {
    if (y + dy < 0 || y + dy >= hgt) continue;
    const float* row = p.row(y + dy);
    for (int dx = -kRadius; dx <= kRadius; ++dx) {
      const float d = (row[x + dx] - c) * kScale;
      if (d > 0.0f) sum += std::min(std::atan(d / win.dist[dy + kRadius][dx + kRadius]) / kHalfPi, 1.0f);
    }
  }
  return sum;
}

#ifdef MERVANE_AO_AVX2
using VectorAtan = __m256 (*)(__m256);

// glibc's eight-lane AVX2 atanf from libmvec, looked up at run time so that
// the module loads where libmvec or the symbol is missing; null there or
// without AVX2, and every sample takes the scalar loop.
VectorAtan vector_atanf() {
  static const VectorAtan f = []() -> VectorAtan {
    if (!__builtin_cpu_supports("avx2")) return nullptr;
    void* lib = dlopen("libmvec.so.1", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<VectorAtan>(dlsym(lib, "_ZGVdN8v_atanf")) : nullptr;
  }();
  return f;
}

// Eight consecutive centres x0..x0+7 of row y. Each lane sums its
// neighbours in the same order as scalar_sum; a neighbour offset whose eight
// neighbours are all no higher than their centres costs no atan.
__attribute__((target("avx2"))) void vector_block(const PaddedHeights& p, const Window& win, VectorAtan atan8,
                                                  int x0, int y, int hgt, float* sums) {
  const __m256 c = _mm256_loadu_ps(p.row(y) + x0);
  const __m256 scale = _mm256_set1_ps(kScale);
  const __m256 half_pi = _mm256_set1_ps(kHalfPi);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps();
  __m256 sum = zero;
  for (int dy = -kRadius; dy <= kRadius; ++dy) {
    if (y + dy < 0 || y + dy >= hgt) continue;
    const float* row = p.row(y + dy) + x0;
    for (int dx = -kRadius; dx <= kRadius; ++dx) {
      const __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(row + dx), c), scale);
      const __m256 higher = _mm256_cmp_ps(d, zero, _CMP_GT_OQ);
      if (_mm256_movemask_ps(higher) == 0) continue;
      const __m256 q = _mm256_div_ps(d, _mm256_set1_ps(win.dist[dy + kRadius][dx + kRadius]));
      const __m256 a = _mm256_min_ps(_mm256_div_ps(atan8(q), half_pi), one);
      sum = _mm256_add_ps(sum, _mm256_and_ps(a, higher));
    }
  }
  _mm256_storeu_ps(sums, sum);
}
#endif

// Rows [y0, y1) of the map.
void horizon_ao_rows(const PaddedHeights& p, int w, int hgt, int y0, int y1, float* out) {
  static const Window win;
  for (int y = y0; y < y1; ++y) {
    float* dst = out + size_t(y) * w;
    int x = 0;
#ifdef MERVANE_AO_AVX2
    if (const VectorAtan atan8 = vector_atanf()) {
      float sums[8];
      for (; x + 8 <= w; x += 8) {
        vector_block(p, win, atan8, x, y, hgt, sums);
        for (int k = 0; k < 8; ++k) dst[x + k] = factor(sums[k], neighbour_count(x + k, y, w, hgt));
      }
    }
#endif
    for (; x < w; ++x) {
      const uint32_t count = neighbour_count(x, y, w, hgt);
      if (count > 0) dst[x] = factor(scalar_sum(p, win, x, y, hgt), count);
    }
  }
}

}  // namespace

std::vector<float> range_fractions(std::span<const float> heights, float low, float high) {
  const float range = std::max(high - low, 1e-6f);
  std::vector<float> out(heights.size());
  // std::clamp passes NaN through.
  std::transform(heights.begin(), heights.end(), out.begin(),
                 [&](float h) { return std::clamp((h - low) / range, 0.0f, 1.0f); });
  return out;
}

std::vector<float> coarse_horizon_ao(std::span<const float> h, uint32_t columns, uint32_t rows) {
  std::vector<float> out(size_t(columns) * rows, 1.0f);
  if (out.empty()) return out;
  const int w = static_cast<int>(columns), hgt = static_cast<int>(rows);
  const PaddedHeights padded = pad_columns(h, w, hgt);
  // Large maps are split into bands of rows over the process's worker pool.
  // Each sample's sum is the same whatever the split.
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const size_t bands = out.size() >= (1u << 14) && cores > 1 ? std::min<size_t>(rows, size_t{cores} * 4) : 1;
  for_row_parts(rows, bands, [&](size_t, size_t first, size_t end) {
    horizon_ao_rows(padded, w, hgt, static_cast<int>(first), static_cast<int>(end), out.data());
  });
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
