// CPU measures of the GI harness: budgets and verdict, isolation, SSGI hit
// statistics, bounce gains and SSR miss statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "screen_space/ssgi.hpp"
#include "viewer/gi_verification/gi_readback.hpp"
#include "viewer/gi_verification/gi_stack_report.hpp"

namespace mervane::viewer {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(GiComposition, BudgetsAndVerdict) {
  // gpu holds five pass times; slot 1 is SSAO and slot 4 the composite, as the measured values
  // below show.
  struct Case {
    const char* name;
    bool timestamps;
    std::array<float, 5> gpu;
    float ao_ms;
    const char* status;
    bool ssao_within;
  } cases[] = {
      {"all within", true, {0.1f, 1.6f, 1.0f, 1.0f, 0.1f}, 0.0f, "OK", true},
      {"ssao just above", true, {0.1f, 1.6000001f, 1.0f, 1.0f, 0.1f}, 0.0f, "REGRESSION", false},
      {"NaN fails", true, {0.1f, 0.0f, 1.0f, 1.0f, 0.1f}, kNan, "REGRESSION", false},
      // Without timestamps the CPU sums are listed but no verdict is made.
      {"no timestamps", false, {0, 0, 0, 0, 0}, 0.5f, "UNMEASURED", true},
      {"no timestamps over budget", false, {0, 0, 0, 0, 0}, 9.0f, "UNMEASURED", false},
  };
  // In the second case, 1.6000001f is just above the 1.6f SSAO budget, which alone gives
  // REGRESSION. In the third, the GPU time of 0 falls back to the NaN CPU time, which fails as
  // well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GiStackValues in;
    in.timestamps = c.timestamps;
    in.timing_supported = c.timestamps;
    in.gpu_ms = c.gpu;
    in.ao_ms = c.ao_ms;
    in.ao_blur_ms = 0.25f;
    in.ao_temporal_ms = 0.25f;
    in.composite_ms = 0.5f;
    const auto [section, status] = build_gi_composition_section(in);
    EXPECT_EQ(status, c.status);
    const Json& ssao = section["perf_budgets"]["ssao"];
    // 1.600000023841858 is 1.6f widened to double, so the budget is kept as a float.
    EXPECT_EQ(ssao["budget_ms"].get<double>(), 1.600000023841858);
    EXPECT_EQ(ssao["within_budget"].get<bool>(), c.ssao_within);
    // The SSAO figure is the GPU time when positive, otherwise the CPU ao_ms. That gives 1.6 in
    // the first case, 0.5 and 9.0 without timestamps, and NaN in the third, where the report must
    // give null.
    const float measured = c.gpu[1] > 0.0f ? c.gpu[1] : c.ao_ms;
    if (std::isnan(measured)) {
      EXPECT_TRUE(ssao["measured_ms"].is_null());
    } else {
      EXPECT_EQ(ssao["measured_ms"].get<double>(), static_cast<double>(measured));
    }
    // Blur and temporal plus the composite's GPU time, or its CPU time without one.
    const float composite = c.gpu[4] > 0.0f ? c.gpu[4] : 0.5f;
    EXPECT_FLOAT_EQ(section["perf_budgets"]["bilateral_temporal_composite"]["measured_ms"].get<float>(),
                    0.5f + composite);
    EXPECT_EQ(section["gpu_timing"]["supported"].get<bool>(), c.timestamps);
  }
  // Even a default input reports the SSGI budget, 2.8f widened to double.
  GiStackValues in;
  EXPECT_EQ(build_gi_composition_section(in).first["perf_budgets"]["ssgi"]["budget_ms"].get<double>(),
            2.799999952316284);
}

std::vector<p5::Rgb> fill(size_t n, p5::Rgb c) { return std::vector<p5::Rgb>(n, c); }

TEST(GiIsolation, LuminanceAndStepwiseDeltas) {
  // Four pixels; pixel 3 is black in the baseline and not counted.
  const std::vector<p5::Rgb> base = {{0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, {1, 1, 1}, {0, 0, 0}};
  const std::vector<p5::Rgb> full = {{0.5f, 0.5f, 0.5f}, {0.4f, 0.4f, 0.4f}, {kNan, 0, 0}, {5, 5, 5}};
  const auto d = fill(4, {0.4f, 0.4f, 0.4f}), s = fill(4, {0.1f, 0.1f, 0.1f});
  const auto ad = fill(4, {0.3f, 0.3f, 0.3f}), as = fill(4, {0.12f, 0.1f, 0.1f});  // AO leaks 0.02 into spec
  const auto gd = fill(4, {0.35f, 0.3f, 0.3f}), gs = fill(4, {0.12f, 0.1f, 0.1f});
  const auto fd = fill(4, {0.35f, 0.3f, 0.33f}), fs = fill(4, {0.2f, 0.1f, 0.1f});
  // The arguments run baseline, diffuse, specular, then the AO and SSGI diffuse/specular pairs,
  // then the full image and its pair, and finally the pixel count 4.
  const Json j = measure_gi_component_isolation({base, d, s, ad, as, gd, gs, full, fd, fs, 4});
  // The counted ratios are 0.5 / 0.5 = 1 and 0.4 / 0.2 = 2. The expected fraction 0.5 means 1 of 2
  // pixels, so the NaN pixel 2 is left out of the count as well as the black pixel 3.
  EXPECT_FLOAT_EQ(j["luminance"]["max_ratio"].get<float>(), 2.0f);
  EXPECT_EQ(j["luminance"]["violation_count"].get<uint64_t>(), 1u);
  EXPECT_FLOAT_EQ(j["luminance"]["violation_fraction"].get<float>(), 0.5f);
  const Json& iso = j["component_isolation"];
  // Each delta compares a stage with the one before it. AO: diffuse 0.4 to 0.3 = 0.1, specular 0.1
  // to 0.12 = 0.02. SSGI: diffuse red 0.3 to 0.35 = 0.05, specular unchanged. SSR: specular red
  // 0.12 to 0.2 = 0.08, diffuse blue 0.3 to 0.33 = 0.03, which is the largest unintended delta.
  EXPECT_NEAR(iso["ao"]["max_diffuse_delta"].get<float>(), 0.1f, 1e-6f);
  EXPECT_NEAR(iso["ao"]["max_unintended_spec_delta"].get<float>(), 0.02f, 1e-6f);
  EXPECT_NEAR(iso["ssgi"]["max_diffuse_delta"].get<float>(), 0.05f, 1e-6f);
  EXPECT_EQ(iso["ssgi"]["max_unintended_spec_delta"].get<float>(), 0.0f);
  EXPECT_NEAR(iso["ssr"]["max_spec_delta"].get<float>(), 0.08f, 1e-6f);
  EXPECT_NEAR(iso["ssr"]["max_unintended_diffuse_delta"].get<float>(), 0.03f, 1e-6f);
  EXPECT_NEAR(j["max_unintended_component_delta"].get<float>(), 0.03f, 1e-6f);
  EXPECT_EQ(j["tolerance_1_over_255"].get<double>(), 0.003921568859368563);

  // Nothing lit in the baseline: nothing counted, no violation.
  const auto black = fill(2, {0, 0, 0});
  const Json dark = measure_gi_component_isolation({black, black, black, black, black, black, black, black, black,
                                                    black, 2});
  EXPECT_EQ(dark["luminance"]["max_ratio"].get<float>(), 0.0f);
  EXPECT_EQ(dark["luminance"]["violation_fraction"].get<float>(), 0.0f);
}

// Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits, so only normal values
// within half range convert. Zero returns early because its exponent field would not rebias.
// Example: 0.25f has exponent 125, which gives 13 << 10 = 0x3400.
uint16_t to_half(float f) {
  // Exact for the small values used here.
  uint32_t b;
  std::memcpy(&b, &f, 4);
  if (f == 0.0f) return 0;
  const uint32_t exp = ((b >> 23) & 0xff) - 127 + 15;
  return static_cast<uint16_t>(((b >> 16) & 0x8000) | (exp << 10) | ((b >> 13) & 0x3ff));
}

std::vector<uint8_t> half_texels(const std::vector<std::array<float, 4>>& texels) {
  // Eight bytes per texel, with channel c at byte c * 2, in the machine's byte order.
  std::vector<uint8_t> out(texels.size() * 8);
  for (size_t i = 0; i < texels.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const uint16_t h = to_half(texels[i][c]);
      std::memcpy(&out[i * 8 + c * 2], &h, 2);
    }
  return out;
}

TEST(SsgiHitStats, MissRatioAndMarchLength) {
  // In the first case, channel 2 divided by the step gives the march length: hits at 1 and 2 take
  // 2 and 4 steps, averaging 3. Texel 3's alpha of 0.25 counts as a miss along with the 0, giving
  // 2 misses of 4.
  screen_space::SsgiSettings s;
  s.radius = 2.0f;
  s.num_steps = 8;      // quotient 0.25
  s.step_size = 0.5f;   // larger: the step is 0.5
  struct Case {
    const char* name;
    std::vector<std::array<float, 4>> texels;
    float step_size, miss_ratio, avg_steps;
  } cases[] = {
      {"hits and misses", {{0, 0, 1.0f, 1}, {0, 0, 2.0f, 1}, {0, 0, 8.0f, 0}, {0, 0, 0, 0.25f}}, 0.5f, 0.5f, 3.0f},
      {"no hit", {{0, 0, 1.0f, 0}, {0, 0, 1.0f, 0}}, 0.5f, 1.0f, 0.0f},
      {"NaN step takes the quotient", {{0, 0, 1.0f, 1}}, kNan, 0.0f, 4.0f},
      {"empty", {}, 0.5f, 0.0f, 0.0f},
  };
  // A NaN step falls back to the quotient 0.25, so a hit at 1 takes 4 steps. With no hit, or no
  // texels at all, the average is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.step_size = c.step_size;
    const SsgiHitStats st = ssgi_hit_stats(half_texels(c.texels), s);
    EXPECT_FLOAT_EQ(st.miss_ratio, c.miss_ratio);
    EXPECT_FLOAT_EQ(st.avg_steps, c.avg_steps);
  }
}

std::vector<uint8_t> image(uint32_t w, uint32_t h, uint8_t grey) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, grey);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// Sets RGB only over x0 <= x < x1 and y0 <= y < y1, leaving alpha untouched.
void paint(std::vector<uint8_t>& px, uint32_t w, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint8_t grey) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) px[(static_cast<size_t>(y) * w + x) * 4 + c] = grey;
}

TEST(SsgiBounceGains, StripsOfTheImage) {
  // 192 x 108: rows 36..55, red columns 75..92, green columns 95..112.
  const uint32_t w = 192, h = 108;
  const auto off = image(w, h, 100);
  auto on = off;
  paint(on, w, 75, 93, 36, 56, 200);   // exactly the red strip doubled
  paint(on, w, 0, 75, 0, h, 0);       // outside both strips: ignored
  // The linear gain in the red strip is 200 / 100 - 1 = 1; the untouched green strip gives 0.
  const auto [red, green] = ssgi_bounce_gains(off, on, w, h, false);
  EXPECT_NEAR(red, 1.0f, 1e-5f);
  EXPECT_EQ(green, 0.0f);
  // The sRGB flag decodes before averaging: 200 over 100 is more than twice.
  const auto [red_srgb, green_srgb] = ssgi_bounce_gains(off, on, w, h, true);
  EXPECT_GT(red_srgb, 2.0f);
  EXPECT_EQ(green_srgb, 0.0f);
  // A black OFF strip divides by 1e-6.
  const auto black = image(w, h, 0), grey = image(w, h, 255);
  // 255 reads as 1.0, so the gain over a strip of 0 is about 1.0 / 1e-6 = 1e6.
  EXPECT_NEAR(ssgi_bounce_gains(black, grey, w, h, false).first, 1e6f, 1.0f);
  // An image too short for the strips counts only the pixels it holds.
  EXPECT_EQ(ssgi_bounce_gains({}, {}, w, h, false).first, 0.0f);
}

TEST(SsrMissStats, MinimumAndColourDistanceOverMisses) {
  // Pixel 0 a hit (ignored), 1 and 2 misses; image b shorter than a.
  const auto hit = half_texels({{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0.25f}});
  const auto filtered = half_texels({{0, 0, 0, 1}, {0.5f, 0.25f, 1, 1}, {2, 2, 0.125f, 1}});
  const std::vector<uint8_t> a = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  const std::vector<uint8_t> b = {0, 0, 0, 255, 255, 255, 255, 255};
  // Pixels 1 and 2 miss (hit alpha 0 and 0.25). Their smallest filtered channels are 0.25 and
  // 0.125, so the minimum is 0.125.
  SsrMissStats st = ssr_miss_stats(hit, filtered, a, b, 3);
  EXPECT_FLOAT_EQ(st.min_rgb_miss, 0.125f);
  EXPECT_EQ(st.max_delta_e_miss, 0.0f);  // pixel 1 equal, pixel 2 beyond b
  const std::vector<uint8_t> black = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  st = ssr_miss_stats(hit, filtered, a, black, 3);
  // White against black gives a colour distance of about 100 at pixel 1; pixel 2 is black in both
  // images.
  EXPECT_NEAR(st.max_delta_e_miss, 100.0f, 0.5f);  // white against black
  // No miss: (0, 0).
  const auto all_hit = half_texels({{0, 0, 0, 1}});
  st = ssr_miss_stats(all_hit, half_texels({{1, 1, 1, 1}}), a, b, 1);
  EXPECT_EQ(st.min_rgb_miss, 0.0f);
  EXPECT_EQ(st.max_delta_e_miss, 0.0f);
}

}  // namespace
}  // namespace mervane::viewer
