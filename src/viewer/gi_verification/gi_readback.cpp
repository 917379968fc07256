/*
 * Reads SSGI and SSR textures back as tight RGBA16Float bytes and turns them, and RGBA8 captures,
 * into numbers for the verification report. The hit statistics, filtered radiance and miss
 * statistics take the same path: look up the renderer through the viewer's effects manager, read
 * at a given size, then hand the bytes to a measuring function that needs no GPU and can be called
 * on any buffers. The temporal compare fixes the SSGI settings, clears its history and runs the GI
 * passes twice, so the two frames differ only in frame index. Colour distances are CIE76 in Lab.
 */
#include "viewer/gi_verification/gi_readback.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/readback.hpp"
#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "gi_verification/ssr_analysis.hpp"
#include "util/png_writer.hpp"
#include "util/saturate.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/image_limit.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

namespace {

// Texels are 8 bytes, 2 per half channel, so texel 3 channel 2 starts at byte 28. The memcpy
// avoids an unaligned load. Nothing checks bounds, so callers keep texel below size / 8.
float half_at(std::span<const uint8_t> texels, size_t texel, int channel) {
  uint16_t h;
  std::memcpy(&h, texels.data() + texel * 8 + channel * 2, 2);
  return half_to_float(h);
}

// The decoded halves go to Lab unchanged, without the sRGB decoding that the RGBA8 path in
// ssr_miss_stats applies. Alpha is ignored.
p5::Rgb lab_of_half(std::span<const uint8_t> texels, size_t i) {
  return p5::rgb_to_lab(half_at(texels, i, 0), half_at(texels, i, 1), half_at(texels, i, 2));
}

float delta_e(const p5::Rgb& a, const p5::Rgb& b) {
  const float dl = a[0] - b[0], da = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(dl * dl + da * da + db * db);
}

// The context string names which texture failed, so callers can pass the error up without adding
// to it.
ChainResult<std::vector<uint8_t>> read_half(Viewer& v, WGPUTexture texture, uint32_t w, uint32_t h,
                                            const char* context) {
  auto px = read_texture_tight(v.device.get(), v.queue.get(), texture, w, h, WGPUTextureFormat_RGBA16Float);
  if (!px) return std::move(px).error().context(context);
  return std::move(*px);
}

// Two distinct errors separate a viewer with no effects manager from one whose manager has not
// built SSGI. The pointer stays owned by the manager.
ChainResult<ss::SsgiRenderer*> ssgi_renderer(Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  if (!v.effects->ssgi) return ErrorChain("SSGI dimensions unavailable");
  return v.effects->ssgi.get();
}

// Both SSGI read-backs use this size, so they follow the renderer's half_res flag rather than the
// surface size.
std::array<uint32_t, 2> working_size(const ss::SsgiRenderer& r) {
  return ss::ssgi_working_size(r.full_width, r.full_height, r.half_res);
}

// Bound of a strip: floor(k * side / base) in single precision, saturated.
uint32_t strip_bound(float k, uint32_t side, float base) {
  // For example, k = 360, side = 720 and base = 1080 give floor(240.0) = 240.
  return saturating_cast<uint32_t>(std::floor(k * static_cast<float>(side) / base));
}

// Mean Rec.709 luminance over columns [x0, x1) and rows [y0, y1). Pixels whose 4 bytes lie past
// the image are skipped, not read. An empty rectangle gives 0. The index is 64-bit so that large
// images do not overflow it.
double strip_mean(std::span<const uint8_t> image, uint32_t w, uint32_t y0, uint32_t y1, uint32_t x0, uint32_t x1,
                  bool srgb) {
  double sum = 0.0;
  uint64_t n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint64_t at = (static_cast<uint64_t>(y) * w + x) * 4;
      if (at + 4 > image.size()) continue;
      const uint8_t* p = &image[at];
      auto channel = [&](int c) -> double {
        return srgb ? static_cast<double>(p5::srgb_to_linear(p[c])) : p[c] / 255.0;
      };
      sum += 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
      ++n;
    }
  return n ? sum / static_cast<double>(n) : 0.0;
}

}  // namespace

SsgiHitStats ssgi_hit_stats(std::span<const uint8_t> hit, const ss::SsgiSettings& s) {
  const size_t texels = hit.size() / 8;
  // Clamping num_steps to at least 1 keeps the division defined. With radius 4 and 16 steps the
  // quotient is 0.25, and a step_size of 0.5 makes the step 0.5, so a hit at distance 2 counts as
  // 4 steps.
  const float quotient = s.radius / static_cast<float>(std::max(s.num_steps, 1u));
  const float step = std::isnan(s.step_size) ? quotient : std::max(quotient, s.step_size);
  double sum = 0.0;
  uint64_t hits = 0, misses = 0;
  for (size_t i = 0; i < texels; ++i) {
    if (half_at(hit, i, 3) >= 0.5f) {
      // A zero step, for example radius 0, still counts the hit but adds nothing to the sum.
      sum += step > 0.0f ? half_at(hit, i, 2) / step : 0.0f;
      ++hits;
    } else {
      ++misses;
    }
  }
  SsgiHitStats out;
  // Integer division by 8 drops any trailing partial texel from the count.
  out.miss_ratio = texels ? static_cast<float>(misses) / static_cast<float>(texels) : 0.0f;
  out.avg_steps = hits ? static_cast<float>(sum / static_cast<double>(hits)) : 0.0f;
  return out;
}

ChainResult<SsgiHitStats> read_ssgi_hit_texture(Viewer& v, const ss::SsgiSettings& settings) {
  auto r = ssgi_renderer(v);
  if (!r) return r.error();
  const auto [w, h] = working_size(**r);
  auto px = read_half(v, (*r)->hit.texture.get(), w, h, "read SSGI hit texture");
  if (!px) return px.error();
  return ssgi_hit_stats(*px, settings);
}

ChainResult<HalfImage> read_ssgi_filtered(Viewer& v) {
  auto r = ssgi_renderer(v);
  if (!r) return r.error();
  const auto [w, h] = working_size(**r);
  auto px = read_half(v, (*r)->filtered.texture.get(), w, h, "read SSGI filtered texture");
  if (!px) return px.error();
  return HalfImage{std::move(*px), w, h};
}

// The strips are fixed on a 1920 x 1080 layout and scaled: rows 360 to 560, red columns 750 to
// 930, green columns 950 to 1130. At 960 x 540 this gives rows 180 to 280 and columns 375 to 465
// and 475 to 565. Upper bounds are clamped to the side. A mean OFF of 0.2 and ON of 0.25 gives a
// gain of 0.25. The 1e-6 floor avoids dividing by zero on a black OFF strip.
std::pair<float, float> ssgi_bounce_gains(std::span<const uint8_t> off, std::span<const uint8_t> on, uint32_t w,
                                          uint32_t h, bool srgb) {
  const uint32_t y0 = strip_bound(360.0f, h, 1080.0f), y1 = std::min(h, strip_bound(560.0f, h, 1080.0f));
  auto gain = [&](float k0, float k1) {
    const uint32_t x0 = strip_bound(k0, w, 1920.0f), x1 = std::min(w, strip_bound(k1, w, 1920.0f));
    const double m_off = strip_mean(off, w, y0, y1, x0, x1, srgb);
    const double m_on = strip_mean(on, w, y0, y1, x0, x1, srgb);
    return static_cast<float>((m_on - m_off) / std::max(m_off, 1e-6));
  };
  return {gain(750.0f, 930.0f), gain(950.0f, 1130.0f)};
}

float max_delta_e_half(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  float best = 0.0f;
  for (size_t i = 0; i < a.size() / 8; ++i) best = std::max(best, delta_e(lab_of_half(a, i), lab_of_half(b, i)));
  return best;
}

// SSGI is enabled first, and its error message is copied into a new chain. The settings are
// uploaded and the history reset before either run. Each run of execute_gi_passes_timed bumps the
// frame counter and uploads again, so the frames share every setting except the frame index. If no
// renderer exists after the enable, both runs still take place.
ChainResult<float> run_ssgi_temporal_compare(Viewer& v, float step_size) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  if (auto s = ss::enable_effect(*v.effects, *v.cache, ss::ScreenSpaceEffect::SSGI); !s)
    return ErrorChain(s.error().message());
  if (ss::SsgiRenderer* r = v.effects->ssgi.get()) {
    r->settings.intensity = 1.0f;
    r->settings.num_steps = 0;  // every ray misses: only the fallback contributes
    r->settings.step_size = step_size;
    r->settings.temporal_alpha = 0.0f;
    ss::upload_ssgi_settings(*r, v.queue.get());
    if (auto s = ss::reset_ssgi_history(*r, v.device.get(), v.queue.get()); !s) return ErrorChain(s.error().message());
  }
  HalfImage frames[2];
  for (HalfImage& f : frames) {
    if (auto s = execute_gi_passes_timed(v); !s) return s.error();
    auto read = read_ssgi_filtered(v);
    if (!read) return read.error();
    f = std::move(*read);
  }
  // A stable fallback gives 0. Any noise that depends on the frame index shows as a positive
  // distance.
  return max_delta_e_half(frames[0].bytes, frames[1].bytes);
}

ChainResult<void> capture_ssgi_cornell(std::span<const uint8_t> image, uint32_t w, uint32_t h) {
  // The file name, the log tag and the label are all fixed here. Scaling under the limit and the
  // write are left to write_capped_capture.
  return write_capped_capture(image, w, h, "p5_ssgi_cornell.png", "[P5.2]", "SSGI Cornell");
}

SsrMissStats ssr_miss_stats(std::span<const uint8_t> hit, std::span<const uint8_t> filtered,
                            std::span<const uint8_t> a, std::span<const uint8_t> b, uint64_t pixels) {
  const uint64_t shorter = std::min(a.size(), b.size());
  // The count is limited by both half images, so a short read-back cannot be indexed past its end.
  pixels = std::min<uint64_t>({pixels, hit.size() / 8, filtered.size() / 8});
  // Starting at infinity lets the isfinite test below report 0 when no pixel is a miss.
  float min_rgb = std::numeric_limits<float>::infinity(), max_de = 0.0f;
  auto lab = [](const uint8_t* p) {
    return p5::rgb_to_lab(p5::srgb_to_linear(p[0]), p5::srgb_to_linear(p[1]), p5::srgb_to_linear(p[2]));
  };
  for (uint64_t i = 0; i < pixels; ++i) {
    if (half_at(hit, i, 3) >= 0.5f) continue;
    min_rgb = std::min({min_rgb, half_at(filtered, i, 0), half_at(filtered, i, 1), half_at(filtered, i, 2)});
    // The Lab distance needs all four bytes of pixel i in both RGBA8 images. Pixels past the
    // shorter one still count towards min_rgb.
    if (i * 4 + 3 < shorter) max_de = std::max(max_de, delta_e(lab(&a[i * 4]), lab(&b[i * 4])));
  }
  return {std::isfinite(min_rgb) ? min_rgb : 0.0f, max_de};
}

ChainResult<SsrMissStats> read_ssr_hit_stats(Viewer& v, std::span<const uint8_t> a, std::span<const uint8_t> b,
                                             uint32_t w, uint32_t h) {
  // A viewer without SSR gives zeros, not an error. The given w and h are used for both reads and
  // for the pixel count.
  if (!v.effects || !v.effects->ssr) return SsrMissStats{};
  auto hit = read_half(v, v.effects->ssr->hit.texture.get(), w, h, "read SSR hit texture");
  if (!hit) return hit.error();
  auto filtered = read_half(v, v.effects->ssr->filtered.texture.get(), w, h, "read SSR filtered texture");
  if (!filtered) return filtered.error();
  return ssr_miss_stats(*hit, *filtered, a, b, static_cast<uint64_t>(w) * h);
}

}  // namespace mervane::viewer
