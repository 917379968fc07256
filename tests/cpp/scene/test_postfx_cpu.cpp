// CPU post effects over tight RGBA8 frames: SSGI, SSR, bloom and their order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scene/postfx_cpu.hpp"

namespace mervane {
namespace {

using scene::CpuPostEffects;

// Returns a tight RGBA8 frame of w * h pixels, 4 bytes each, all set to the same colour.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> px;
  // Pushed one by one: GCC 12 takes insert(end, {...}) for an overflow
  // (-Wstringop-overflow, a false positive).
  for (uint32_t i = 0; i < w * h; ++i)
    for (uint8_t v : {r, g, b, a}) px.push_back(v);
  return px;
}

// Clamps to [0, 1], scales by 255 and truncates without rounding, so 0.24 gives 61.2, which
// becomes 61.
uint8_t trunc_byte(float v) { return uint8_t(std::min(std::max(v, 0.0f), 1.0f) * 255.0f); }

// A default CpuPostEffects has every effect off. A buffer whose length is not w * h * 4, including
// width 0, is left unchanged.
TEST(CpuPostEffects, OffOrWrongLengthLeavesTheImageAlone) {
  // Every effect is on and the bloom threshold is 0, so any effect that ran would change the
  // pixels.
  CpuPostEffects all{.ssgi_enabled = true, .ssr_enabled = true, .bloom_enabled = true};
  all.bloom.enabled = true;
  all.bloom.threshold = 0.0f;
  std::vector<uint8_t> px = solid(3, 2, 10, 20, 30, 40);
  const std::vector<uint8_t> before = px;
  scene::apply_cpu_post_effects(CpuPostEffects{}, 3, 2, px);
  EXPECT_EQ(px, before);
  scene::apply_cpu_post_effects(all, 2, 2, px);  // 16 bytes expected, 24 given
  EXPECT_EQ(px, before);
  scene::apply_cpu_post_effects(all, 0, 2, px);
  EXPECT_EQ(px, before);
}

TEST(CpuPostEffects, SsgiLiftsDarkPixelsByItsGain) {
  struct Case {
    lighting::SSGISettings g;
    uint8_t in, r, gg, b;
  } cases[] = {
      // Defaults: k = 0.00234375, below one byte step.
      {{}, 0, 0, 0, 0},
      // Strong: k = 0.24; black becomes (0.955, 1, 0.93) x 0.24.
      {{.ray_steps = 96, .ray_radius = 16, .intensity = 8, .ibl_fallback = 0.3f}, 0, 58, 61, 56},
      // Intensity 0 changes nothing; white has no room (t = 0).
      {{.intensity = 0}, 100, 100, 100, 100},
      {{.ray_steps = 96, .ray_radius = 16, .intensity = 8}, 255, 255, 255, 255},
  };
  for (const Case& c : cases) {
    // An alpha of 7 checks that SSGI leaves the alpha byte alone.
    std::vector<uint8_t> px = solid(2, 2, c.in, c.in, c.in, 7);
    scene::apply_cpu_post_effects({.ssgi_enabled = true, .ssgi = c.g}, 2, 2, px);
    for (size_t i = 0; i < px.size(); i += 4) {
      EXPECT_EQ(px[i], c.r) << int(c.in);
      EXPECT_EQ(px[i + 1], c.gg) << int(c.in);
      EXPECT_EQ(px[i + 2], c.b) << int(c.in);
      EXPECT_EQ(px[i + 3], 7);
    }
  }
}

TEST(CpuPostEffects, SsrMirrorsTheTopIntoTheLowerRows) {
  lighting::SSRSettings r{.intensity = 8.0f, .roughness_fade = 0.0f, .edge_fade = 0.0f};
  // One row: f = 0 everywhere.
  std::vector<uint8_t> one = solid(4, 1, 10, 200, 90);
  const std::vector<uint8_t> one_before = one;
  // With a single row there is nothing above to mirror, so nothing changes.
  scene::apply_cpu_post_effects({.ssr_enabled = true, .ssr = r}, 4, 1, one);
  EXPECT_EQ(one, one_before);

  // Two rows: top unchanged, bottom = S (1 - f) + weighted top, f = w x fade = 0.45.
  std::vector<uint8_t> two = {200, 100, 50, 255, 0, 0, 0, 9};
  scene::apply_cpu_post_effects({.ssr_enabled = true, .ssr = r}, 1, 2, two);
  const float f = 0.45f;
  // The bottom pixel starts black, so only the mirrored top contributes, weighted per channel by
  // 0.85, 0.9 and 1 times f.
  EXPECT_EQ(two, (std::vector<uint8_t>{200, 100, 50, 255, trunc_byte(0.85f * f * 200 / 255.0f),
                                       trunc_byte(0.9f * f * 100 / 255.0f), trunc_byte(f * 50 / 255.0f), 9}));
}

// The radius is rounded and clamped to [1, 6]: 2.5 gives 3, 0.4 rises to 1 and 100 falls to 6. NaN
// gives 0.
TEST(CpuPostEffects, BloomRadiusRoundsAndClamps) {
  struct Case {
    float radius;
    int r;
  } cases[] = {{0.4f, 1}, {1.0f, 1}, {2.5f, 3}, {5.6f, 6}, {100.0f, 6}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(scene::bloom_blur_radius(c.radius), c.r) << c.radius;
}

TEST(CpuPostEffects, BloomSpreadsABrightPixelOverItsRadius) {
  // A white dot on black, hard threshold 0.5: the dot's row and column
  // receive light out to the radius and no further.
  const uint32_t w = 9, h = 9;
  std::vector<uint8_t> px = solid(w, h, 0, 0, 0);
  // The byte offset of pixel (4, 4) in a 9-wide frame: 4 * 40 = 160.
  const size_t centre = 4 * (4 * w + 4);
  px[centre] = px[centre + 1] = px[centre + 2] = 255;
  CpuPostEffects fx{.bloom_enabled = true};
  fx.bloom = {.threshold = 0.5f, .softness = 0.0f, .strength = 4.0f, .radius = 2.0f, .enabled = true};
  scene::apply_cpu_post_effects(fx, w, h, px);
  // Weights 1/3, 1/2, 1, 1/2, 1/3 over 8/3; k = 0.2 x 4 = 0.8; two passes.
  const float wsum = 1.0f / 3 + 0.5f + 1 + 0.5f + 1.0f / 3;
  auto expect_at = [&](uint32_t x, uint32_t y, float gain) {
    EXPECT_EQ(px[4 * (y * w + x)], trunc_byte(0.8f * gain)) << x << "," << y;
  };
  // One step right of the dot: the horizontal pass gives weight 1/2 and the vertical pass, at
  // offset 0, gives weight 1. Each is divided by wsum and then scaled by k = 0.8.
  expect_at(5, 4, (0.5f / wsum) * (1 / wsum));
  expect_at(6, 4, (1.0f / 3 / wsum) * (1 / wsum));
  // Three pixels away lies beyond the radius of 2, so there is no light.
  expect_at(7, 4, 0.0f);
  // A diagonal neighbour gets the off-centre weight in both passes.
  expect_at(5, 5, (0.5f / wsum) * (0.5f / wsum));
  // The dot itself saturates at 255, and its alpha is kept.
  EXPECT_EQ(px[centre], 255);
  EXPECT_EQ(px[centre + 3], 255);

  // Without the global switch nothing happens.
  std::vector<uint8_t> again = solid(w, h, 0, 0, 0);
  again[centre] = 255;
  // fx.bloom_enabled stays true; clearing bloom.enabled alone stops the effect.
  fx.bloom.enabled = false;
  const std::vector<uint8_t> before = again;
  scene::apply_cpu_post_effects(fx, w, h, again);
  EXPECT_EQ(again, before);
}

TEST(CpuPostEffects, BloomSoftKneeRampsBelowTheThreshold) {
  // t = 1, s = 0.5: knee 0.5, a grey of luminance 0.6 gets q = ((0.6 - 0.5) / 1)^2 = 0.01.
  CpuPostEffects fx{.bloom_enabled = true};
  fx.bloom = {.threshold = 1.0f, .softness = 0.5f, .strength = 4.0f, .radius = 1.0f, .enabled = true};
  const uint8_t g = 153;  // 0.6
  std::vector<uint8_t> px = solid(3, 3, g, g, g);
  scene::apply_cpu_post_effects(fx, 3, 3, px);
  // 153 / 255 = 0.6, so q = 0.1^2 = 0.01 and k = 2.4. The expected value is 0.6 + 2.4 * 0.6 * 0.01
  // = 0.6144, which becomes byte 156.
  const float v = g / 255.0f, q = std::pow((v - 0.5f) / 1.0f, 2.0f), k = (0.2f + 0.4f) * 4.0f;
  EXPECT_EQ(px[0], trunc_byte(v + k * v * q));
  // Below lo = 0.5 nothing is bright.
  std::vector<uint8_t> dim = solid(3, 3, 120, 120, 120);
  const std::vector<uint8_t> before = dim;
  scene::apply_cpu_post_effects(fx, 3, 3, dim);
  EXPECT_EQ(dim, before);
}

TEST(CpuPostEffects, EffectsRunInOrderSsgiSsrBloom) {
  // SSR after SSGI mirrors the lifted top row, not the original.
  lighting::SSGISettings g{.ray_steps = 96, .ray_radius = 16, .intensity = 8, .ibl_fallback = 0.0f};
  lighting::SSRSettings r{.intensity = 8.0f, .roughness_fade = 0.0f, .edge_fade = 0.0f};
  std::vector<uint8_t> px = {0, 0, 0, 255, 0, 0, 0, 255};
  scene::apply_cpu_post_effects({.ssgi_enabled = true, .ssr_enabled = true, .ssgi = g, .ssr = r}, 1, 2, px);
  const uint8_t lifted = trunc_byte(0.24f);  // 61
  EXPECT_EQ(px[1], lifted);
  const float top = lifted / 255.0f, f = 0.45f;
  // Both pixels start black and are lifted to 61, so the bottom keeps top * (1 - f) of its own
  // value and adds the green weight 0.9 times f times the lifted top.
  EXPECT_EQ(px[5], trunc_byte(top * (1 - f) + 0.9f * f * top));
}

TEST(CpuPostEffects, NanSettingsThatPassTheChecksLeaveTheImageAlone) {
  // NaN gains act as zero instead of turning pixels into NaN bytes.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  CpuPostEffects ssgi{.ssgi_enabled = true, .ssgi = {.intensity = nan}};
  CpuPostEffects ssr{.ssr_enabled = true, .ssr = {.intensity = nan}};
  CpuPostEffects bloom{.bloom_enabled = true, .bloom = {.threshold = 0.0f, .strength = nan, .enabled = true}};
  // These asserts confirm that the checks let NaN through, so the loop below exercises
  // apply_cpu_post_effects itself.
  ASSERT_EQ(scene::check_ssgi_settings(ssgi.ssgi), nullptr);
  ASSERT_EQ(scene::check_ssr_settings(ssr.ssr), nullptr);
  ASSERT_EQ(scene::check_bloom_strength(nan), nullptr);
  for (const CpuPostEffects& fx : {ssgi, ssr, bloom}) {
    std::vector<uint8_t> px = solid(2, 3, 90, 120, 150, 200);
    // Gives the first pixel a different red so the frame is not uniform.
    px[0] = 250;
    const std::vector<uint8_t> before = px;
    scene::apply_cpu_post_effects(fx, 2, 3, px);
    EXPECT_EQ(px, before);
  }
}

// Each check returns nullptr on success or a fixed message. NaN passes the threshold and radius
// checks but fails the softness range.
TEST(CpuPostEffects, SettingChecks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_STREQ(scene::check_bloom_threshold(-0.1f), "threshold must be >= 0");
  EXPECT_EQ(scene::check_bloom_threshold(nan), nullptr);
  EXPECT_STREQ(scene::check_bloom_softness(nan), "softness must be in [0, 1]");
  EXPECT_STREQ(scene::check_bloom_softness(1.5f), "softness must be in [0, 1]");
  EXPECT_EQ(scene::check_bloom_softness(1.0f), nullptr);
  EXPECT_STREQ(scene::check_bloom_strength(-1.0f), "strength must be >= 0");
  EXPECT_STREQ(scene::check_bloom_radius(0.0f), "radius must be > 0");
  EXPECT_EQ(scene::check_bloom_radius(nan), nullptr);

  EXPECT_STREQ(scene::check_ssgi_settings({.ray_steps = 0}), "ray_steps must be in [1, 128]");
  EXPECT_STREQ(scene::check_ssgi_settings({.ray_steps = 129}), "ray_steps must be in [1, 128]");
  EXPECT_EQ(scene::check_ssgi_settings({.ray_radius = 1000.0f}), nullptr);
  // When both ray_radius and intensity are out of range, ray_radius is reported.
  EXPECT_STREQ(scene::check_ssgi_settings({.ray_radius = 0.0f, .intensity = 11}), "ray_radius must be in (0, 1000]");
  EXPECT_STREQ(scene::check_ssgi_settings({.intensity = 10.5f}), "intensity must be in [0, 10]");
  EXPECT_EQ(scene::check_ssr_settings({.max_steps = 256}), nullptr);
  EXPECT_STREQ(scene::check_ssr_settings({.max_steps = 257}), "max_steps must be in [1, 256]");
  EXPECT_STREQ(scene::check_ssr_settings({.max_distance = 1000.5f}), "max_distance must be in (0, 1000]");
  EXPECT_STREQ(scene::check_ssr_settings({.intensity = -1.0f}), "intensity must be in [0, 10]");
}

}  // namespace
}  // namespace mervane
