/*
 * Resamples images with two separable filters, a Lanczos-3 for RGBA8 images and a tent for
 * interleaved floats. For each axis, a table gives every output index its first source index and
 * normalised weights, and one pass per axis reads that table. resize_lanczos3 runs rows then
 * columns and rounds to bytes after each pass; resize_triangle runs columns then rows through a
 * double buffer and rounds once. Output index o maps to source position (o + 0.5) x in/out, and
 * source texel k counts as centred at k + 0.5.
 */
#include "util/image_resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace mervane {
namespace {

constexpr double kRadius = 3.0;

double sinc(double x) {
  // The limit of sin(pi x)/(pi x) at 0, which would otherwise divide zero by zero.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return (x > -kRadius && x < kRadius) ? sinc(x) * sinc(x / kRadius) : 0.0; }

// For each output coordinate: the first source coordinate it reads and its
// normalised weights (`taps` per output, unused ones 0).
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;
  // Weights per output index in `weights`; count[o] never exceeds it, and slots past count stay 0.
  uint32_t stride = 0;
};

Taps compute_taps(uint32_t in_size, uint32_t out_size) {
  const double scale = double(in_size) / double(out_size);
  // Upscaling keeps the kernel at unit width; shrinking stretches it so each output covers scale
  // source texels.
  const double filter_scale = std::max(scale, 1.0);
  const double support = kRadius * filter_scale;
  Taps t;
  // Two sides of ceil(support) plus the centre, e.g. 13 slots when halving (support 6).
  t.stride = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  t.first.resize(out_size);
  t.count.resize(out_size);
  t.weights.assign(size_t(out_size) * t.stride, 0.0f);
  for (uint32_t o = 0; o < out_size; ++o) {
    const double center = (o + 0.5) * scale;
    // Halving 4 to 2: output 0 has centre 1.0, lo = max(-4.5, 0) = 0 and hi = min(7, 4) = 4, so 4
    // taps. Clamping at the edges drops taps, and normalising below lets the rest carry the
    // weight.
    const auto lo = static_cast<int64_t>(std::max(center - support + 0.5, 0.0));
    const auto hi = std::min(static_cast<int64_t>(center + support + 0.5), int64_t(in_size));
    const uint32_t n = static_cast<uint32_t>(std::clamp<int64_t>(hi - lo, 0, t.stride));
    float* w = &t.weights[size_t(o) * t.stride];
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      // Distance from the centre of texel lo+i to `center`, measured in kernel units.
      const double k = lanczos3((double(lo + i) - center + 0.5) / filter_scale);
      w[i] = static_cast<float>(k);
      sum += k;
    }
    if (sum != 0.0)
      for (uint32_t i = 0; i < n; ++i) w[i] = static_cast<float>(w[i] / sum);
    t.first[o] = static_cast<uint32_t>(lo);
    t.count[o] = n;
  }
  return t;
}

// Negative lobes can push sums below 0 or above 255, so the value is clamped after rounding half
// up.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }

Rgba8Image resize_rows(const Rgba8Image& src, uint32_t width) {
  const Taps t = compute_taps(src.width, width);
  Rgba8Image out{width, src.height, std::vector<uint8_t>(size_t(width) * src.height * 4)};
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = src.pixels.data() + size_t(y) * src.width * 4;
    uint8_t* dst = out.pixels.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const float* w = &t.weights[size_t(x) * t.stride];
      const uint8_t* p = row + size_t(t.first[x]) * 4;
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < t.count[x]; ++i, p += 4)
        for (int c = 0; c < 4; ++c) acc[c] += w[i] * p[c];
      for (int c = 0; c < 4; ++c) dst[size_t(x) * 4 + c] = to_byte(acc[c]);
    }
  }
  return out;
}

Rgba8Image resize_columns(const Rgba8Image& src, uint32_t height) {
  const Taps t = compute_taps(src.height, height);
  const size_t row_bytes = size_t(src.width) * 4;
  Rgba8Image out{src.width, height, std::vector<uint8_t>(row_bytes * height)};
  // One float row holds every tap's contribution before a single rounding per byte.
  std::vector<float> acc(row_bytes);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &t.weights[size_t(y) * t.stride];
    for (uint32_t i = 0; i < t.count[y]; ++i) {
      const uint8_t* row = src.pixels.data() + (size_t(t.first[y]) + i) * row_bytes;
      for (size_t b = 0; b < row_bytes; ++b) acc[b] += w[i] * row[b];
    }
    uint8_t* dst = out.pixels.data() + size_t(y) * row_bytes;
    for (size_t b = 0; b < row_bytes; ++b) dst[b] = to_byte(acc[b]);
  }
  return out;
}

}  // namespace

Rgba8Image resize_lanczos3(const Rgba8Image& src, uint32_t width, uint32_t height) {
  // When the width is unchanged the source is copied; when both sides match, the result is that
  // copy.
  Rgba8Image out = src.width == width ? src : resize_rows(src, width);
  if (out.height != height) out = resize_columns(out, height);
  return out;
}

}  // namespace mervane

namespace mervane {
namespace {

// Taps of one output index: first source index and normalised weights.
struct TentTaps {
  uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<TentTaps> tent_taps(uint32_t n_in, uint32_t n_out) {
  const double ratio = double(n_in) / double(n_out);
  const double s = std::max(ratio, 1.0);
  std::vector<TentTaps> out(n_out);
  for (uint32_t o = 0; o < n_out; ++o) {
    const double c = (o + 0.5) * ratio;
    // lo and hi are clamped so there is always at least one tap, even when the kernel lies wholly
    // outside the source.
    const double lo = std::clamp(std::floor(c - s), 0.0, double(n_in - 1));
    const double hi = std::clamp(std::ceil(c + s), lo + 1.0, double(n_in));
    TentTaps& t = out[o];
    t.first = static_cast<uint32_t>(lo);
    double sum = 0.0;
    for (uint32_t k = t.first; k < static_cast<uint32_t>(hi); ++k) {
      // Halving 4 to 2: output 0 has c = 1 and raw weights 0.75, 0.75 and 0.25, which normalise to
      // 3/7, 3/7 and 1/7.
      const double w = std::max(0.0, 1.0 - std::abs((k - (c - 0.5)) / s));
      t.weights.push_back(w);
      sum += w;
    }
    // When every weight is 0 they stay 0, and that output becomes 0.
    if (sum > 0.0)
      for (double& w : t.weights) w /= sum;
  }
  return out;
}

}  // namespace

std::vector<float> resize_triangle(const std::vector<float>& src, uint32_t width, uint32_t height,
                                   uint32_t channels, uint32_t out_width, uint32_t out_height, float max_value) {
  const std::vector<TentTaps> ty = tent_taps(height, out_height), tx = tent_taps(width, out_width);
  // Vertical pass result: out_height rows at the source width, kept in double.
  std::vector<double> mid(size_t(width) * out_height * channels, 0.0);
  for (uint32_t oy = 0; oy < out_height; ++oy)
    for (size_t i = 0; i < ty[oy].weights.size(); ++i) {
      const double w = ty[oy].weights[i];
      const float* row = src.data() + size_t(ty[oy].first + i) * width * channels;
      double* dst = mid.data() + size_t(oy) * width * channels;
      for (size_t k = 0; k < size_t(width) * channels; ++k) dst[k] += w * row[k];
    }
  std::vector<float> out(size_t(out_width) * out_height * channels);
  for (uint32_t oy = 0; oy < out_height; ++oy)
    for (uint32_t ox = 0; ox < out_width; ++ox)
      for (uint32_t c = 0; c < channels; ++c) {
        double v = 0.0;
        for (size_t i = 0; i < tx[ox].weights.size(); ++i)
          v += tx[ox].weights[i] * mid[(size_t(oy) * width + tx[ox].first + i) * channels + c];
        // Clamped before rounding, so std::round only sees non-negative values and rounds halves
        // up.
        out[(size_t(oy) * out_width + ox) * channels + c] =
            static_cast<float>(std::round(std::clamp(v, 0.0, double(max_value))));
      }
  return out;
}

}  // namespace mervane
