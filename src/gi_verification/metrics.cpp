/*
 * Implements the CPU image measures and the half-float texture read-back. Every RGBA8 function
 * first checks with holds() that the span covers width × height × 4 bytes, and returns 0 or an
 * empty vector when it does not, so no index runs past the buffer. Luminance here is taken
 * straight from the stored bytes, without sRGB decoding. resample_rgba8 works out each destination
 * column's two source taps once, then each row's taps once per row, and blends the four samples
 * per channel.
 */
#include "gi_verification/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/readback.hpp"
#include "util/saturate.hpp"

namespace mervane::p5 {
namespace {

// Checks the byte count only; extra trailing bytes are allowed and ignored by every caller.
bool holds(std::span<const uint8_t> image, uint64_t width, uint64_t height) {
  return image.size() >= width * height * 4;
}

// The Rec. 709 weights sum to 1, so a pixel maps into 0..1; white (255, 255, 255) gives 1.
float encoded_luminance(const uint8_t* p) {
  return (0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]) / 255.0f;
}

// std::round rounds halves away from zero and the result is clamped to a byte: 255.6 becomes 255,
// -0.4 becomes 0 and 127.5 becomes 128.
uint8_t round_to_byte(double v) {
  return static_cast<uint8_t>(std::clamp(saturating_cast<int64_t>(std::round(v)), int64_t{0}, int64_t{255}));
}

}  // namespace

ChainResult<std::vector<Rgb>> read_rgba16f_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                  uint32_t width, uint32_t height) {
  // The tight read returns 8 bytes per texel (four half floats, no row padding), so channel c of
  // texel i starts at i * 8 + c * 2 and alpha at offset 6 is never read.
  auto bytes = read_texture_tight(device, queue, texture, width, height, WGPUTextureFormat_RGBA16Float);
  if (!bytes) return std::move(bytes).error().context("read RGBA16F texture");
  const std::vector<uint8_t>& b = *bytes;
  std::vector<Rgb> out(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) {
      uint16_t h;
      // memcpy is used because the half may sit at any byte offset in the vector.
      std::memcpy(&h, &b[i * 8 + c * 2], 2);  // little-endian host
      out[i][c] = half_to_float(h);
    }
  }
  return out;
}

// Multiplies by the linear sRGB to XYZ matrix and divides X and Z by the D65 white (Y is already
// relative to 1). Below 0.008856 the cube root is replaced by the CIE linear segment. For example,
// r = g = b = 1 gives x, y, z ≈ 1 and so L = 100 with a and b near 0.
Rgb rgb_to_lab(float r, float g, float b) {
  const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
  const float y = 0.2126729f * r + 0.7151522f * g + 0.072175f * b;
  const float z = (0.0193339f * r + 0.119192f * g + 0.9503041f * b) / 1.08883f;
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : (903.3f * t + 16.0f) / 116.0f; };
  const float fx = f(x), fy = f(y), fz = f(z);
  return {std::clamp(116.0f * fy - 16.0f, 0.0f, 100.0f), 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// Makes two passes: the first for the means, the second for the variances and covariance. These
// are divided by n - 1 when n > 1 and left at 0 for a single sample. c1 and c2 are the usual
// (0.01)² and (0.03)² for data on a 0..1 scale. Equal sequences make the numerator equal the
// denominator, giving 1.
float global_ssim(std::span<const float> x, std::span<const float> y) {
  if (x.size() != y.size() || x.empty()) return std::nanf("");
  const size_t n = x.size();
  float sx = 0.0f, sy = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
  }
  const float mx = sx / static_cast<float>(n), my = sy / static_cast<float>(n);
  float vx = 0.0f, vy = 0.0f, cxy = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float dx = x[i] - mx, dy = y[i] - my;
    vx += dx * dx;
    vy += dy * dy;
    cxy += dx * dy;
  }
  if (n > 1) {
    const float d = static_cast<float>(n - 1);
    vx /= d;
    vy /= d;
    cxy /= d;
  }
  constexpr float c1 = 0.0001f, c2 = 0.0009f;
  const float den = (mx * mx + my * my + c1) * (vx + vy + c2);
  // The smallest possible denominator is c1 × c2 = 9e-8, which is below this float epsilon. So two
  // all-zero sequences return 1 here instead of dividing.
  if (std::fabs(den) < 1.1920929e-7f) return 1.0f;
  const float s = (2.0f * mx * my + c1) * (2.0f * cxy + c2) / den;
  // A NaN from NaN inputs is returned unclamped.
  return std::isnan(s) ? s : std::clamp(s, -1.0f, 1.0f);
}

float mean_luminance_rect(std::span<const uint8_t> image, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                          uint32_t rect_width, uint32_t rect_height) {
  // The rectangle end is computed in 64 bits before clipping, so x0 + rect_width cannot wrap. On a
  // 4 × 4 image, x0 = 3 with rect_width = 5 clips xe to 4 and covers a single column.
  const uint64_t ye = std::min<uint64_t>(height, uint64_t{y0} + rect_height);
  const uint64_t xe = std::min<uint64_t>(width, uint64_t{x0} + rect_width);
  if (y0 >= ye || x0 >= xe || !holds(image, width, height)) return 0.0f;
  double sum = 0.0;
  for (uint64_t y = y0; y < ye; ++y)
    for (uint64_t x = x0; x < xe; ++x) sum += encoded_luminance(&image[(y * width + x) * 4]);
  return static_cast<float>(sum / static_cast<double>((ye - y0) * (xe - x0)));
}

float gradient_energy(std::span<const uint8_t> image, uint32_t width, uint32_t height) {
  if (width <= 1 || height <= 1 || !holds(image, width, height)) return 0.0f;
  double sum = 0.0;
  // Forward differences need a right and a lower neighbour, so the last row and column are
  // skipped. The mean is therefore taken over (W-1)(H-1) pixels.
  for (uint64_t y = 0; y + 1 < height; ++y) {
    for (uint64_t x = 0; x + 1 < width; ++x) {
      const uint8_t* p = &image[(y * width + x) * 4];
      const float here = encoded_luminance(p);
      const float dx = encoded_luminance(p + 4) - here;
      // Stepping width × 4 bytes reaches the pixel directly below.
      const float dy = encoded_luminance(p + uint64_t{width} * 4) - here;
      sum += dx * dx + dy * dy;
    }
  }
  return static_cast<float>(sum / (static_cast<double>(width - 1) * (height - 1)));
}

std::vector<uint8_t> resample_rgba8(std::span<const uint8_t> image, uint32_t src_width, uint32_t src_height,
                                    uint32_t dst_width, uint32_t dst_height) {
  if (dst_width == 0 || dst_height == 0 || src_width == 0 || src_height == 0 ||
      !holds(image, src_width, src_height))
    return {};
  // Returns only the first src_width × src_height × 4 bytes even when the span is longer.
  if (src_width == dst_width && src_height == dst_height)
    return {image.begin(), image.begin() + static_cast<ptrdiff_t>(uint64_t{src_width} * src_height * 4)};
  struct Tap {
    uint64_t i0, i1;
    float f;
  };
  // The source coordinate is s = src/dst × (j + 0.5) - 0.5. For src 4 and dst 2, j = 0 gives s =
  // 0.5 (taps 0 and 1, f = 0.5). For src 2 and dst 4, j = 0 gives s = -0.25 (taps 0 and 1, f
  // clamped to 0), and j = 3 gives s = 1.25 (both taps 1).
  auto tap = [](uint32_t src, uint32_t dst, uint32_t j) {
    const float s = static_cast<float>(src) / static_cast<float>(dst) * (static_cast<float>(j) + 0.5f) - 0.5f;
    const uint32_t i0 = saturating_cast<uint32_t>(std::max(std::floor(s), 0.0f));
    const uint32_t i1 = std::min(i0 + 1, src - 1);
    return Tap{std::min(i0, src - 1), i1, std::clamp(s - static_cast<float>(i0), 0.0f, 1.0f)};
  };
  std::vector<Tap> cols(dst_width);
  for (uint32_t i = 0; i < dst_width; ++i) cols[i] = tap(src_width, dst_width, i);
  std::vector<uint8_t> out(uint64_t{dst_width} * dst_height * 4);
  for (uint32_t j = 0; j < dst_height; ++j) {
    const Tap row = tap(src_height, dst_height, j);
    const uint8_t* r0 = &image[row.i0 * src_width * 4];
    const uint8_t* r1 = &image[row.i1 * src_width * 4];
    uint8_t* dst = &out[uint64_t{j} * dst_width * 4];
    for (uint32_t i = 0; i < dst_width; ++i) {
      const Tap& c = cols[i];
      // All four channels are blended, alpha included.
      for (int k = 0; k < 4; ++k) {
        const float top = r0[c.i0 * 4 + k] * (1.0f - c.f) + r0[c.i1 * 4 + k] * c.f;
        const float bottom = r1[c.i0 * 4 + k] * (1.0f - c.f) + r1[c.i1 * 4 + k] * c.f;
        dst[i * 4 + k] = round_to_byte(top * (1.0f - row.f) + bottom * row.f);
      }
    }
  }
  return out;
}

std::vector<uint8_t> join_side_by_side(std::span<const uint8_t> left, std::span<const uint8_t> right,
                                       uint32_t width, uint32_t height) {
  if (!holds(left, width, height) || !holds(right, width, height)) return {};
  const size_t row = size_t{width} * 4;
  // Each output row is twice the input row: the left row sits at y × 2 × row and the right row
  // follows at + row.
  std::vector<uint8_t> out(row * 2 * height);
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(&out[y * row * 2], &left[y * row], row);
    std::memcpy(&out[y * row * 2 + row], &right[y * row], row);
  }
  return out;
}

std::vector<uint8_t> flatten_to_mean_luminance(std::span<const uint8_t> image, uint32_t width, uint32_t height) {
  const uint64_t n = uint64_t{width} * height;
  if (n == 0 || !holds(image, width, height)) return {};
  double sum = 0.0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* p = &image[i * 4];
    // The sum is kept on the byte scale in double. One pure red pixel (255, 0, 0) gives 54.2,
    // which is written back as 54.
    sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  }
  const uint8_t v = round_to_byte(sum / static_cast<double>(n));
  // Starts from a copy of the image so alpha stays as it was.
  std::vector<uint8_t> out(image.begin(), image.begin() + static_cast<ptrdiff_t>(n * 4));
  for (uint64_t i = 0; i < n; ++i) out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
  return out;
}

}  // namespace mervane::p5
