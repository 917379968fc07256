// CPU post effects over the read-back RGBA8 frame.
#include "scene/postfx_cpu.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "util/saturate.hpp"

namespace mervane::scene {

namespace {

// min(max(v, lo), hi) where a NaN operand yields the other one, so a NaN
// setting acts as the nearest bound instead of spreading into the pixels.
float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }
// Any NaN input comes out as 0, because clampf turns a NaN into its lower bound.
float saturate(float v) { return clampf(v, 0.0f, 1.0f); }
// Maps a byte 0..255 onto [0, 1], so 255 gives exactly 1.0.
float unorm(uint8_t b) { return float(b) / 255.0f; }
uint8_t to_byte(float v) { return saturating_cast<uint8_t>(saturate(v) * 255.0f); }

// Lifts dark pixels more than bright ones: each channel gains t = (1 - mean of r, g, b) * k, and
// red and blue are scaled by a tint taken from ibl_fallback. Alpha bytes are never written.
void ssgi(const lighting::SSGISettings& g, std::span<uint8_t> px) {
  // 96 steps or more give full weight; the floor of 0.2 is reached at about 19 steps or fewer.
  const float steps = clampf(float(g.ray_steps) / 96.0f, 0.2f, 1.0f);
  const float amount = 0.24f * saturate(g.intensity / 8.0f);
  const float reach = clampf(g.ray_radius / 16.0f, 0.1f, 1.0f);
  // Worked example: ray_steps 48 gives 0.5, intensity 8 gives 0.24, ray_radius 8 gives 0.5, so k =
  // 0.06. k can never exceed 0.24.
  const float k = amount * steps * reach;
  const float c = saturate(g.ibl_fallback);
  // With c = 0 red keeps weight 1 and blue gets 0.9. With c = 1 red drops to 0.85 and blue reaches
  // 1.
  const float wr = 1.0f - 0.15f * c, wb = 0.9f + 0.1f * c;
  // Steps of 4 never run past the end, because apply_cpu_post_effects passes only spans of exactly
  // width x height x 4 bytes.
  for (size_t i = 0; i < px.size(); i += 4) {
    const float r = unorm(px[i]), gg = unorm(px[i + 1]), b = unorm(px[i + 2]);
    // With k = 0.06, a black pixel gets t = 0.06, about 15 levels per channel, and a white pixel
    // gets t = 0.
    const float t = (1.0f - (r + gg + b) / 3.0f) * k;
    px[i] = to_byte(r + wr * t);
    px[i + 1] = to_byte(gg + t);
    px[i + 2] = to_byte(b + wb * t);
  }
}

// Blends each row i with row height-1-i, which is the frame flipped vertically. The weight f =
// (i/d)^p * w * fade is 0 at the top row and largest at the bottom row.
void ssr(const lighting::SSRSettings& r, uint32_t width, uint32_t height, std::span<uint8_t> px) {
  // Mirrored rows must come from the unmodified frame. Without this copy, a lower row would sample
  // an upper row that has already been blended.
  const std::vector<uint8_t> src(px.begin(), px.end());
  // Clamped to at least 1, so a one-row image does not divide by zero; its only row has i = 0 and
  // therefore f = 0.
  const float d = float(std::max<int64_t>(int64_t(height) - 1, 1));
  // p lies in [1, 3]. For the middle row of a 101-row image, i/d = 0.5 gives 0.5 at p = 1 and
  // 0.125 at p = 3, so a larger edge_fade pushes the reflection toward the bottom.
  const float p = 1.0f + 2.0f * saturate(r.edge_fade);
  const float w = 0.45f * saturate(r.intensity / 8.0f);
  const float fade = 1.0f - 0.5f * saturate(r.roughness_fade);
  const size_t row = size_t(width) * 4;
  for (uint32_t i = 0; i < height; ++i) {
    const float f = std::pow(float(i) / d, p) * w * fade;
    // Rows with a zero weight (and, because of the negated test, a NaN weight) are left exactly as
    // they were.
    if (!(f > 0.0f)) continue;
    const uint8_t* s = src.data() + row * i;
    const uint8_t* m = src.data() + row * (height - 1 - i);
    uint8_t* out = px.data() + row * i;
    for (size_t x = 0; x < row; x += 4) {
      // The mirrored term is scaled by 0.85 for red, 0.9 for green and 1.0 for blue, which tints
      // the reflection toward blue.
      out[x] = to_byte(unorm(s[x]) * (1.0f - f) + 0.85f * f * unorm(m[x]));
      out[x + 1] = to_byte(unorm(s[x + 1]) * (1.0f - f) + 0.9f * f * unorm(m[x + 1]));
      out[x + 2] = to_byte(unorm(s[x + 2]) * (1.0f - f) + f * unorm(m[x + 2]));
      out[x + 3] = s[x + 3];
    }
  }
}

// Runs a soft-knee bright pass, then a separable blur (horizontal into h, vertical into v) with
// edge-clamped taps, and adds the blurred light to the original colour. Alpha is not written.
void bloom(const BloomSettings& b, uint32_t width, uint32_t height, std::span<uint8_t> px) {
  const std::vector<uint8_t> src(px.begin(), px.end());
  const size_t n = size_t(width) * height;
  const float t = std::fmax(b.threshold, 0.0f);
  const float s = saturate(b.softness);
  // The 1e-5 floor keeps 2*knee nonzero when threshold or softness is 0. In that case lo and hi
  // meet at t and the cutoff becomes hard.
  const float knee = std::fmax(t * s, 0.00001f);
  // Defaults: t = 1.5 and s = 0.5 give knee = 0.75, lo = 0.75, hi = 2.25.
  const float lo = t - knee, hi = t + knee;
  std::vector<float> bright(3 * n, 0.0f), h(3 * n, 0.0f), v(3 * n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const float r = unorm(src[4 * i]), g = unorm(src[4 * i + 1]), bl = unorm(src[4 * i + 2]);
    // Rec. 709 luminance weights; they sum to 1, so l stays in [0, 1].
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
    float q = 1.0f;
    // Pixels below lo leave their bright entry at 0.
    if (l < lo) continue;
    if (l < hi) {
      // Quadratic ramp from 0 at lo to 1 at hi. With the defaults, l = 1 gives ((1 - 0.75) /
      // 1.5)^2 ≈ 0.028.
      q = saturate((l - t + knee) / (2.0f * knee));
      q *= q;
      if (q <= 0.0f) continue;
    }
    bright[3 * i] = r * q;
    bright[3 * i + 1] = g * q;
    bright[3 * i + 2] = bl * q;
  }
  // A NaN radius gives 0 here, which leaves a single tap of weight 1, so the blur copies its input
  // unchanged.
  const int rad = bloom_blur_radius(b.radius);
  std::vector<float> weight(size_t(2 * rad + 1));
  float total = 0.0f;
  // Tap weights are 1/(|m|+1), normalised below. For rad = 2 they are 1/3, 1/2, 1, 1/2, 1/3, with
  // a sum of 8/3, which becomes 0.125, 0.1875, 0.375, 0.1875, 0.125.
  for (int m = -rad; m <= rad; ++m) total += weight[size_t(m + rad)] = 1.0f / float(std::abs(m) + 1);
  for (float& w : weight) w /= total;
  // Taps past an edge are clamped to the last column or row, so edge pixels repeat instead of
  // reading outside the row.
  const int64_t wmax = int64_t(width) - 1, hmax = int64_t(height) - 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      float acc[3] = {0, 0, 0};
      for (int m = -rad; m <= rad; ++m) {
        const size_t j = 3 * (size_t(y) * width + size_t(std::clamp<int64_t>(int64_t(x) + m, 0, wmax)));
        const float w = weight[size_t(m + rad)];
        for (int c = 0; c < 3; ++c) acc[c] += bright[j + c] * w;
      }
      for (int c = 0; c < 3; ++c) h[3 * (size_t(y) * width + x) + c] = acc[c];
    }
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      float acc[3] = {0, 0, 0};
      for (int m = -rad; m <= rad; ++m) {
        // The vertical pass reads the horizontal result h, so the two passes together make a 2D
        // blur.
        const size_t j = 3 * (size_t(std::clamp<int64_t>(int64_t(y) + m, 0, hmax)) * width + x);
        const float w = weight[size_t(m + rad)];
        for (int c = 0; c < 3; ++c) acc[c] += h[j + c] * w;
      }
      for (int c = 0; c < 3; ++c) v[3 * (size_t(y) * width + x) + c] = acc[c];
    }
  // Softness scales the gain from 0.2 to 1, and strength is limited to [0, 4]. The defaults give
  // 0.6 * 0.3 = 0.18.
  const float k = (0.2f + 0.8f * s) * clampf(b.strength, 0.0f, 4.0f);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) px[4 * i + c] = to_byte(unorm(src[4 * i + c]) + k * v[3 * i + c]);
}

}  // namespace

// std::round rounds halves away from zero, then the result is clamped: 2.5 gives 3, 0.2 gives 1,
// and 10 gives 6.
int bloom_blur_radius(float radius) {
  // NaN is caught first: std::clamp would return the NaN unchanged, and converting NaN to int is
  // undefined.
  if (std::isnan(radius)) return 0;
  return int(std::clamp(std::round(radius), 1.0f, 6.0f));
}

void apply_cpu_post_effects(const CpuPostEffects& fx, uint32_t width, uint32_t height, std::span<uint8_t> rgba) {
  // Computed in 64 bits, so sides of 65536 x 65536 do not wrap to 0 in 32-bit arithmetic.
  const uint64_t bytes = uint64_t(width) * height * 4;
  // A zero-sized image, or a span of any other length, is returned untouched with no error.
  if (bytes == 0 || bytes != rgba.size()) return;
  // The effects run in a fixed order, each editing the result of the previous one.
  if (fx.ssgi_enabled) ssgi(fx.ssgi, rgba);
  if (fx.ssr_enabled) ssr(fx.ssr, width, height, rgba);
  // Bloom runs only when both the CpuPostEffects flag and the BloomSettings flag are set.
  if (fx.bloom_enabled && fx.bloom.enabled) bloom(fx.bloom, width, height, rgba);
}

const char* check_bloom_threshold(float v) { return v < 0.0f ? "threshold must be >= 0" : nullptr; }
const char* check_bloom_softness(float v) {
  // Written as a range test, so a NaN softness is refused.
  return (v >= 0.0f && v <= 1.0f) ? nullptr : "softness must be in [0, 1]";
}
const char* check_bloom_strength(float v) { return v < 0.0f ? "strength must be >= 0" : nullptr; }
// Any positive radius passes; values under 1 still blur with a half-width of 1.
const char* check_bloom_radius(float v) { return v <= 0.0f ? "radius must be > 0" : nullptr; }

const char* check_ssgi_settings(const lighting::SSGISettings& s) {
  // The checks run in order ray_steps, ray_radius, intensity, and only the first failure is
  // reported. ibl_fallback is not checked here; ssgi saturates it instead.
  if (s.ray_steps < 1 || s.ray_steps > 128) return "ray_steps must be in [1, 128]";
  if (s.ray_radius <= 0.0f || s.ray_radius > 1000.0f) return "ray_radius must be in (0, 1000]";
  if (s.intensity < 0.0f || s.intensity > 10.0f) return "intensity must be in [0, 10]";
  return nullptr;
}

const char* check_ssr_settings(const lighting::SSRSettings& s) {
  // The checks run in order max_steps, max_distance, intensity, and only the first failure is
  // reported.
  if (s.max_steps < 1 || s.max_steps > 256) return "max_steps must be in [1, 256]";
  if (s.max_distance <= 0.0f || s.max_distance > 1000.0f) return "max_distance must be in (0, 1000]";
  if (s.intensity < 0.0f || s.intensity > 10.0f) return "intensity must be in [0, 10]";
  return nullptr;
}

}  // namespace mervane::scene
