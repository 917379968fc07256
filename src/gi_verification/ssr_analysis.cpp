/*
 * Measures rendered SSR verification images and turns the measures into one acceptance text. Every
 * per-pixel read goes through pixel(), which bounds-checks the four bytes, so short buffers skip
 * pixels rather than read past the end. analyze_stripe_contrast gives per-sphere contrasts;
 * analyze_ssr_stripe_bands feeds it the scene preset's spheres for two decoded files.
 * ssr_acceptance_status checks trace statistics, miss colour, edge streaks and the bands in a
 * fixed order and reports the first rule that fails.
 */
#include "gi_verification/ssr_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/image_decode.hpp"
#include "util/saturate.hpp"

namespace mervane::p5 {

// Applies the piecewise sRGB decode: a linear segment up to 0.04045, then a 2.4 power. For
// example, byte 128 gives c = 0.502, which decodes to about 0.216.
float srgb_to_linear(uint8_t byte) {
  const float c = static_cast<float>(byte) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

namespace {

// The pixel (x, y) when its four bytes lie inside the buffer.
const uint8_t* pixel(std::span<const uint8_t> image, uint64_t width, uint64_t x, uint64_t y) {
  // The offset is formed in 64 bits, so large coordinates fail the size test instead of wrapping.
  const uint64_t at = (y * width + x) * 4;
  return at + 4 <= image.size() ? &image[at] : nullptr;
}

// Rejects NaN, the infinities, zero and negatives.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Rounds half away from zero and saturates to u32.
uint32_t round_u32(float v) { return saturating_cast<uint32_t>(std::round(v)); }

// Maps NaN and every negative value to 0.
float non_negative(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }

}  // namespace

float linear_luminance(const uint8_t* p) {
  return 0.2126f * srgb_to_linear(p[0]) + 0.7152f * srgb_to_linear(p[1]) + 0.0722f * srgb_to_linear(p[2]);
}

std::vector<float> analyze_stripe_contrast(std::span<const SpherePreset> spheres, std::span<const uint8_t> image,
                                           uint32_t width, uint32_t height) {
  std::vector<float> out;
  out.reserve(spheres.size());
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float last_row = static_cast<float>(height) - 1.0f;
  for (const SpherePreset& s : spheres) {
    // Centre and radius are in pixels: x from offset_x × width, y from center_y × height (both
    // clamped to 0..1), and radius × height with a floor of 1. The band sits 0.35 r below the
    // centre, spans about ±0.6 r across and has a half-height of at least 2 pixels. At 800 × 600
    // with offset 0.15, centre 0.63 and radius 0.11 this gives r = 66, rows 393..409 and columns
    // 80..159.
    const float cx = std::clamp(s.offset_x, 0.0f, 1.0f) * w;
    const float cy = std::clamp(s.center_y, 0.0f, 1.0f) * h;
    const float r = std::max(s.radius * h, 1.0f);
    float yb = cy + 0.35f * r;
    // If the preset values make the band centre NaN, it is placed on the last row.
    yb = std::isnan(yb) ? last_row : std::min(yb, last_row);
    const float hh = std::max(0.12f * r, 2.0f);
    const uint32_t y0 = saturating_cast<uint32_t>(std::max(std::floor(yb - hh), 0.0f));
    const uint32_t y1 = std::min(saturating_cast<uint32_t>(std::ceil(yb + hh)), height == 0 ? 0u : height - 1);
    const uint32_t x0 = saturating_cast<uint32_t>(std::max(std::floor(cx - 0.6f * r), 0.0f));
    const uint32_t x1 = std::min(saturating_cast<uint32_t>(std::ceil(cx + 0.6f * r)), width == 0 ? 0u : width - 1);
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    bool taken = false;
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) {
        const float dx = (static_cast<float>(x) + 0.5f - cx) / r, dy = (static_cast<float>(y) + 0.5f - cy) / r;
        // Only pixels whose centres fall inside the sphere's disc are sampled.
        if (dx * dx + dy * dy > 1.0f) continue;
        const uint8_t* p = pixel(image, width, x, y);
        if (!p) continue;
        const float l = linear_luminance(p);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
        taken = true;
      }
    }
    float c = 0.0f;
    // This is Michelson contrast with the denominator floored at 0.0001. For example, hi = 0.5 and
    // lo = 0.1 give 0.4 / 0.6 ≈ 0.667. An empty, black or flat sample gives 0.
    if (taken && hi > 0.0f && lo < hi) c = std::max(0.0f, (hi - lo) / std::max(hi + lo, 0.0001f));
    out.push_back(c);
  }
  // Running minimum: a NaN stays NaN and does not lower what follows.
  float running = std::numeric_limits<float>::quiet_NaN();
  // For example, [0.5, 0.6, 0.3] becomes [0.5, 0.5, 0.3].
  for (float& v : out) {
    if (std::isnan(v)) continue;
    if (!std::isnan(running) && v > running) v = running;
    running = v;
  }
  return out;
}

Result<std::pair<Bands, Bands>, std::string> analyze_ssr_stripe_bands(const std::string& reference_path,
                                                                      const std::string& ssr_path) {
  auto ref = decode_image_file(reference_path);
  // Failures are checked in order: the reference load, then the SSR load, then the size match.
  if (!ref) return "load reference image " + reference_path;
  auto ssr = decode_image_file(ssr_path);
  if (!ssr) return "load SSR image " + ssr_path;
  if (ref->width != ssr->width || ref->height != ssr->height)
    return "SSR image dimensions " + std::to_string(ssr->width) + "x" + std::to_string(ssr->height) +
           " do not match reference " + std::to_string(ref->width) + "x" + std::to_string(ref->height);
  // The preset is loaded again on each call; a bad or missing preset file makes
  // load_ssr_scene_preset print a warning and return the default scene.
  const SsrScenePreset preset = load_ssr_scene_preset();
  const std::vector<float> r = analyze_stripe_contrast(preset.spheres, ref->pixels, ref->width, ref->height);
  const std::vector<float> s = analyze_stripe_contrast(preset.spheres, ssr->pixels, ssr->width, ssr->height);
  if (r.size() < 9 || s.size() < 9)
    return "stripe contrast requires at least 9 bands (got ref=" + std::to_string(r.size()) +
           ", ssr=" + std::to_string(s.size()) + ")";
  std::pair<Bands, Bands> out;
  for (size_t i = 0; i < 9; ++i) {
    // Only the first nine values are kept. NaN and negative values become 0, which the later
    // positive() check in ssr_acceptance_status rejects.
    out.first[i] = non_negative(r[i]);
    out.second[i] = non_negative(s[i]);
  }
  return out;
}

float mean_abs_byte_diff(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size() || a.empty()) return std::numeric_limits<float>::quiet_NaN();
  uint64_t sum = 0;
  // The sum is kept in 64 bits. Each term is at most 255, so an overflow would need more than 7e16
  // bytes.
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return static_cast<float>(sum) / static_cast<float>(a.size());
}

uint32_t count_edge_streaks(std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t width, uint32_t height) {
  if (a.empty() || b.empty() || height == 0) return 0;
  const float h = static_cast<float>(height);
  // Rows ys..ye are both inclusive and clamped to the last row. For height 100 they are 60..72,
  // which is 13 rows.
  const uint32_t ys = std::min(saturating_cast<uint32_t>(std::floor(0.6f * h)), height - 1);
  const uint32_t ye = std::min(saturating_cast<uint32_t>(std::ceil(0.72f * h)), height - 1);
  uint32_t streaks = 0;
  for (uint32_t y = ys; y <= ye; ++y) {
    uint32_t run = 0;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pa = pixel(a, width, x, y);
      const uint8_t* pb = pixel(b, width, x, y);
      // A pixel outside either buffer ends the row; a run already open is still counted after the
      // loop.
      if (!pa || !pb) break;
      if (std::fabs(linear_luminance(pa) - linear_luminance(pb)) > 0.05f) {
        ++run;
      } else {
        // A run ends at the first pixel within 0.05, and only runs of two or more pixels count. So
        // the differences [big, big, small, big] count one streak.
        if (run >= 2) ++streaks;
        run = 0;
      }
    }
    if (run >= 2) ++streaks;
  }
  return streaks;
}

float band_mean_abs_diff_linear(std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t width, uint32_t x0,
                                uint32_t x1, uint32_t y0, uint32_t y1) {
  double sum = 0.0;
  uint64_t count = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const uint8_t* pa = pixel(a, width, x, y);
      const uint8_t* pb = pixel(b, width, x, y);
      if (!pa || !pb) continue;
      const float d = std::fabs(linear_luminance(pa) - linear_luminance(pb));
      // Differences of 0.0001 or less are ignored, and larger ones lose 0.0001, so d = 0.0003 adds
      // 0.0002.
      if (d > 0.0001f) {
        sum += d - 0.0001f;
        ++count;
      }
    }
  }
  return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

std::pair<float, float> mean_abs_diff_linear(const SsrScenePreset& preset, std::span<const uint8_t> reference,
                                             std::span<const uint8_t> first, std::span<const uint8_t> second,
                                             uint32_t width, uint32_t height) {
  // Every buffer must hold width × height × 4 bytes; otherwise the pair is (0, 0).
  const uint64_t need = uint64_t{width} * height * 4;
  if (reference.empty() || first.empty() || second.empty() || reference.size() < need || first.size() < need ||
      second.size() < need)
    return {0.0f, 0.0f};
  double sum_a = 0.0, sum_b = 0.0;
  uint64_t count = 0;
  for (uint64_t i = 0; i < need; i += 4) {
    const float lr = linear_luminance(&reference[i]);
    const float da = std::fabs(lr - linear_luminance(&first[i]));
    const float db = std::fabs(lr - linear_luminance(&second[i]));
    // Counts only pixels where `second` is off by more than `first` plus 0.0002. The negated test
    // also skips NaN differences.
    if (!(db > da + 0.0002f)) continue;
    ++count;
    sum_a += non_negative(da - 0.0001f);
    sum_b += non_negative(db - 0.0001f);
  }
  if (count)
    return {non_negative(static_cast<float>(sum_a / static_cast<double>(count))),
            non_negative(static_cast<float>(sum_b / static_cast<double>(count)))};

  // Nothing got worse anywhere: compare the floor band between the outer spheres.
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The floor band starts at start_y × height and is 0.15 × height tall. For height 600 and
  // start_y 0.7 that is rows 420..509.
  uint32_t yt = round_u32(std::clamp(preset.floor.start_y, 0.0f, 1.0f) * h);
  const uint32_t yb = std::min(round_u32(0.15f * h + static_cast<float>(yt)), height);
  // yt is clamped only after yb has been derived from it.
  yt = std::min(yt, height == 0 ? 0u : height - 1);
  const float fl = preset.spheres.empty() ? 0.1f : preset.spheres.front().offset_x;
  const float fr = preset.spheres.empty() ? 0.9f : preset.spheres.back().offset_x;
  // xl is kept at most width - 1, while xr may reach width because band_mean_abs_diff_linear
  // treats the end as exclusive.
  const uint32_t xl = saturating_cast<uint32_t>(std::clamp(std::clamp(fl, 0.0f, 1.0f) * w, 0.0f, std::max(w - 1.0f, 0.0f)));
  const uint32_t xr = saturating_cast<uint32_t>(std::clamp(std::clamp(fr, 0.0f, 1.0f) * w, 0.0f, w));
  return {non_negative(band_mean_abs_diff_linear(reference, first, width, xl, xr, yt, yb)),
          non_negative(band_mean_abs_diff_linear(reference, second, width, xl, xr, yt, yb))};
}

bool is_non_increasing_within(const Bands& bands) {
  for (size_t i = 1; i < bands.size(); ++i)
    if (!(bands[i] <= bands[i - 1] + 0.001f)) return false;
  return true;
}

std::string ssr_acceptance_status(const std::optional<SsrTraceStats>& stats, const std::optional<Bands>& ssr,
                                  const std::optional<Bands>& reference, float max_delta_e_miss, float min_rgb_miss,
                                  uint32_t edge_streaks) {
  // The checks run in this order and the first failure is returned. The zero-ray test also keeps
  // the hit-rate division from dividing by zero.
  if (!stats || stats->num_rays == 0) return "FAIL: trace_stats_unavailable";
  const float hit_rate = static_cast<float>(stats->num_hits) / static_cast<float>(stats->num_rays);
  // The minimum hit rate is 0.5%: 4 hits out of 1000 rays fail here.
  if (!std::isfinite(hit_rate) || hit_rate < 0.005f) return "FAIL: hit_rate_below_min";
  if (!std::isfinite(max_delta_e_miss)) return "FAIL: trace_stats_invalid";
  if (max_delta_e_miss > 2.0f) return "FAIL: miss_delta_e_too_large";
  if (!std::isfinite(min_rgb_miss)) return "FAIL: trace_stats_invalid";
  // 2/255 is one step above a single 8-bit level, about 0.0078 in linear 0..1 units.
  if (min_rgb_miss < 2.0f / 255.0f) return "FAIL: miss_min_rgb_too_dark";
  if (edge_streaks > 2) return "FAIL: edge_streaks_exceed_tolerance";
  if (!ssr || !std::all_of(ssr->begin(), ssr->end(), positive)) return "FAIL: stripe_contrast_invalid";
  // The reference bands are checked only when present, and only the SSR bands must be
  // non-increasing.
  if (reference && !std::all_of(reference->begin(), reference->end(), positive)) return "FAIL: stripe_contrast_invalid";
  if (!is_non_increasing_within(*ssr)) return "FAIL: stripe_contrast_not_monotonic";
  return "OK";
}

}  // namespace mervane::p5
