#pragma once
// Measurements of the SSR verification images and the acceptance verdict
// that turns them into one status text. Images are tightly packed RGBA8
// (rows top to bottom); luminance is Rec. 709 after sRGB decoding.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gi_verification/ssr_preset.hpp"
#include "util/error.hpp"

namespace mervane::p5 {

using Bands = std::array<float, 9>;

struct SsrTraceStats {
  uint32_t num_rays = 0;
  uint32_t num_hits = 0;
  uint32_t total_steps = 0;
  uint32_t num_misses = 0;
  uint32_t miss_ibl_samples = 0;
  float trace_ms = 0.0f;
  float shade_ms = 0.0f;
  float fallback_ms = 0.0f;
};

// An 8-bit sRGB channel decoded to linear 0..1.
float srgb_to_linear(uint8_t byte);

// Linear Rec. 709 luminance of the pixel at `p` after sRGB decoding.
float linear_luminance(const uint8_t* p);

// Per sphere (in preset order) the stripe contrast (max - min) / (max + min)
// of the linear luminance in a band across its lower half, then made
// non-increasing in one forward pass (a NaN stays and lowers nothing).
std::vector<float> analyze_stripe_contrast(std::span<const SpherePreset> spheres, std::span<const uint8_t> image,
                                           uint32_t width, uint32_t height);

// Decodes the two saved PNGs and measures both with the preset file's
// spheres: the first 9 bands of each, NaN and negative values as 0. Errors:
// "load reference image <path>", "load SSR image <path>", "SSR image
// dimensions WxH do not match reference WxH", "stripe contrast requires at
// least 9 bands (got ref=N, ssr=M)".
Result<std::pair<Bands, Bands>, std::string> analyze_ssr_stripe_bands(const std::string& reference_path,
                                                                      const std::string& ssr_path);

// Mean |a[i] - b[i]| over all bytes, alpha included (byte units); NaN when
// the lengths differ or both are empty: no measurement.
float mean_abs_byte_diff(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Horizontal runs of two or more adjacent pixels whose luminance differs by
// more than 0.05 between the images, in the floor rows 0.6 h .. 0.72 h.
uint32_t count_edge_streaks(std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t width, uint32_t height);

// Mean thresholded |L(a) - L(b)| over the box (x0..x1, y0..y1 exclusive),
// pixels outside either buffer skipped; 0 when nothing counted.
float band_mean_abs_diff_linear(std::span<const uint8_t> a, std::span<const uint8_t> b, uint32_t width, uint32_t x0,
                                uint32_t x1, uint32_t y0, uint32_t y1);

// The thickness undershoot pair (before, after): how far `first` and
// `second` fall from `reference` where the second is the worse, else over
// the floor band of the preset.
std::pair<float, float> mean_abs_diff_linear(const SsrScenePreset& preset, std::span<const uint8_t> reference,
                                             std::span<const uint8_t> first, std::span<const uint8_t> second,
                                             uint32_t width, uint32_t height);

// Every band at most the previous one plus 0.001; a NaN makes it false.
bool is_non_increasing_within(const Bands& bands);

// The first failing rule's text ("FAIL: hit_rate_below_min", ...) or "OK".
std::string ssr_acceptance_status(const std::optional<SsrTraceStats>& stats, const std::optional<Bands>& ssr,
                                  const std::optional<Bands>& reference, float max_delta_e_miss, float min_rgb_miss,
                                  uint32_t edge_streaks);

}  // namespace mervane::p5
