#pragma once
// Read-backs and measures of the SSGI and SSR verification captures: the
// SSGI hit statistics, its filtered radiance, the bounce gains of an OFF/ON
// pair, the frame-to-frame stability of the miss fallback, the SSR miss
// statistics, and the SSGI Cornell image file.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "screen_space/ssgi.hpp"
#include "util/error_chain.hpp"

namespace mervane::viewer {

struct Viewer;

struct SsgiHitStats {
  float miss_ratio = 0.0f;
  float avg_steps = 0.0f;
};

// Over an Rgba16Float hit texture (u, v, distance, mask per texel): texels
// with mask >= 0.5 are hits and add distance / step to the mean, where step
// = max(radius / max(num_steps, 1), step_size) (the quotient when step_size
// is NaN); the others are misses. 0 for an empty texture or no hits.
SsgiHitStats ssgi_hit_stats(std::span<const uint8_t> hit_texels, const screen_space::SsgiSettings& settings);

// The renderer's hit texture at its working size, measured with `settings`.
ChainResult<SsgiHitStats> read_ssgi_hit_texture(Viewer& viewer, const screen_space::SsgiSettings& settings);

struct HalfImage {
  std::vector<uint8_t> bytes;  // Rgba16Float, 8 bytes per texel
  uint32_t width = 0, height = 0;
};

// The renderer's filtered radiance at its working size.
ChainResult<HalfImage> read_ssgi_filtered(Viewer& viewer);

// (red, green) gain of the ON image over the OFF image (RGBA8, w x h) in the
// two bounce strips: (mean ON - mean OFF) / max(mean OFF, 1e-6) of the pixel
// luminance, sRGB-decoded first when `srgb`.
std::pair<float, float> ssgi_bounce_gains(std::span<const uint8_t> off, std::span<const uint8_t> on, uint32_t w,
                                          uint32_t h, bool srgb);

// Largest CIE76 distance between the RGB of two Rgba16Float images of the
// same non-zero length; 0 otherwise.
float max_delta_e_half(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Runs the SSGI with every ray missing and no accumulation twice and returns
// the largest colour change of its filtered result between the two frames.
// Leaves the settings as it set them.
ChainResult<float> run_ssgi_temporal_compare(Viewer& viewer, float step_size);

// Writes "p5_ssgi_cornell.png" (w x h RGBA8, scaled under the image limit)
// into reports/p5 and announces it.
ChainResult<void> capture_ssgi_cornell(std::span<const uint8_t> image, uint32_t w, uint32_t h);

struct SsrMissStats {
  float min_rgb_miss = 0.0f;
  float max_delta_e_miss = 0.0f;
};

// Over the SSR hit and filtered texels (Rgba16Float, in pixel order) and two
// RGBA8 images: for pixels whose hit alpha is below 0.5, the smallest
// filtered channel and the largest CIE76 distance between the sRGB pixels of
// `a` and `b` (pixels beyond the shorter image are left out of the latter).
SsrMissStats ssr_miss_stats(std::span<const uint8_t> hit, std::span<const uint8_t> filtered,
                            std::span<const uint8_t> a, std::span<const uint8_t> b, uint64_t pixels);

// The above from the SSR renderer's textures at w x h; (0, 0) without one.
ChainResult<SsrMissStats> read_ssr_hit_stats(Viewer& viewer, std::span<const uint8_t> a, std::span<const uint8_t> b,
                                             uint32_t w, uint32_t h);

}  // namespace mervane::viewer
