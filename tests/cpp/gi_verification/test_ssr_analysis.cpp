// SSR image measurements and the acceptance verdict.
#include <gtest/gtest.h>

#include <cmath>

#include "gi_verification/ssr_analysis.hpp"
#include "scratch_dir.hpp"
#include "util/png_writer.hpp"

using namespace mervane;
using namespace mervane::p5;

namespace {

// solid builds an opaque grey RGBA8 image: every byte is v except alpha, which is forced to 255.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t v) {
  std::vector<uint8_t> img(size_t{w} * h * 4, v);
  for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
  return img;
}

// set writes grey v into one pixel's RGB and leaves its alpha alone.
void set(std::vector<uint8_t>& img, uint32_t w, uint32_t x, uint32_t y, uint8_t v) {
  uint8_t* p = &img[(size_t{y} * w + x) * 4];
  p[0] = p[1] = p[2] = v;
}

Bands flat(float v) {
  Bands b;
  b.fill(v);
  return b;
}

}  // namespace

// The cases show the order of the rules. Missing stats or zero rays comes first, then hit rate,
// then non-finite delta E or min RGB, then delta E above 2, then min RGB below 2/255, then more
// than 2 streaks, then invalid bands, then an SSR band rising by more than about 0.001.
TEST(SsrVerdict, TheFirstFailingRuleDecides) {
  // 600 hits out of 1000 rays is a hit rate of 0.6.
  const SsrTraceStats stats{.num_rays = 1000, .num_hits = 600};
  // 2/255 is about 0.00784 and passes, while 0.0078 fails, so this value sits on the passing
  // boundary.
  const float two_over_255 = 2.0f / 255.0f;
  Bands rising = flat(0.3f);
  rising[1] = 0.302f;
  Bands within = flat(0.3f);
  within[1] = 0.3009f;
  Bands one_zero = flat(0.5f);
  one_zero[4] = 0.0f;
  Bands one_nan = flat(0.5f);
  one_nan[8] = NAN;
  struct Case {
    const char* name;
    std::optional<SsrTraceStats> stats;
    std::optional<Bands> ssr, ref;
    float delta_e, min_rgb;
    uint32_t streaks;
    const char* status;
  } cases[] = {
      {"passing", stats, flat(0.5f), flat(0.5f), 2.0f, two_over_255, 2, "OK"},
      {"no stats", std::nullopt, flat(0.5f), flat(0.5f), 1, 1, 0, "FAIL: trace_stats_unavailable"},
      {"no rays, all else bad", SsrTraceStats{}, std::nullopt, std::nullopt, NAN, NAN, 9,
       "FAIL: trace_stats_unavailable"},
      {"hit rate 0.001 before NaN", SsrTraceStats{.num_rays = 1000, .num_hits = 1}, flat(0.5f), flat(0.5f), NAN, 1, 0,
       "FAIL: hit_rate_below_min"},
      {"hit rate 0.005", SsrTraceStats{.num_rays = 1000, .num_hits = 5}, flat(0.5f), flat(0.5f), 1, 1, 0, "OK"},
      {"NaN delta E", stats, flat(0.5f), flat(0.5f), NAN, 1, 0, "FAIL: trace_stats_invalid"},
      {"delta E above 2", stats, flat(0.5f), flat(0.5f), 2.001f, 1, 0, "FAIL: miss_delta_e_too_large"},
      {"infinite min rgb", stats, flat(0.5f), flat(0.5f), 1, INFINITY, 0, "FAIL: trace_stats_invalid"},
      {"too dark", stats, flat(0.5f), flat(0.5f), 1, 0.0078f, 0, "FAIL: miss_min_rgb_too_dark"},
      {"three streaks", stats, flat(0.5f), flat(0.5f), 1, 1, 3, "FAIL: edge_streaks_exceed_tolerance"},
      {"no SSR bands", stats, std::nullopt, flat(0.5f), 1, 1, 0, "FAIL: stripe_contrast_invalid"},
      {"a zero SSR band", stats, one_zero, flat(0.5f), 1, 1, 0, "FAIL: stripe_contrast_invalid"},
      {"a NaN SSR band", stats, one_nan, flat(0.5f), 1, 1, 0, "FAIL: stripe_contrast_invalid"},
      {"a zero reference band", stats, flat(0.5f), one_zero, 1, 1, 0, "FAIL: stripe_contrast_invalid"},
      {"no reference is fine", stats, flat(0.5f), std::nullopt, 1, 1, 0, "OK"},
      {"rising reference is fine", stats, flat(0.5f), rising, 1, 1, 0, "OK"},
      {"rising by 0.002", stats, rising, flat(0.5f), 1, 1, 0, "FAIL: stripe_contrast_not_monotonic"},
      {"rising by 0.0009", stats, within, flat(0.5f), 1, 1, 0, "OK"},
  };
  // The status is compared as a string, and the case name labels any failure.
  for (const Case& c : cases)
    EXPECT_EQ(ssr_acceptance_status(c.stats, c.ssr, c.ref, c.delta_e, c.min_rgb, c.streaks), c.status) << c.name;
}

TEST(SsrAnalysis, StripeContrastOfOneSphereAndTheRunningMinimum) {
  // 64 x 64 image, a sphere at (32, 32) of radius 16 px: its band rows lie
  // around y = 32 + 0.35 * 16. Dark except one bright pixel in the band.
  const uint32_t w = 64, h = 64;
  const SpherePreset sphere{0.5f, 0.5f, 0.25f, 0.5f};
  std::vector<uint8_t> img = solid(w, h, 0);
  // An all-black band gives 0 rather than the NaN of 0/0.
  EXPECT_EQ(analyze_stripe_contrast(std::vector{sphere}, img, w, h), std::vector<float>{0.0f});  // all black
  set(img, w, 32, 37, 255);
  // One white pixel on black gives (1 - 0) / (1 + 0) = 1, the contrast formula checked exactly
  // further down.
  EXPECT_EQ(analyze_stripe_contrast(std::vector{sphere}, img, w, h), std::vector<float>{1.0f});
  std::vector<uint8_t> uniform = solid(w, h, 128);
  EXPECT_EQ(analyze_stripe_contrast(std::vector{sphere}, uniform, w, h), std::vector<float>{0.0f});
  // Three spheres whose contrasts rise then fall: the rise is cut to its predecessor.
  const uint32_t w3 = 96, h3 = 32;
  // The background is grey 100. Each sphere gets one brighter pixel in row 18 at its centre
  // column: 200, 255 and 120.
  std::vector<uint8_t> row = solid(w3, h3, 100);
  set(row, w3, 16, 18, 200);
  set(row, w3, 48, 18, 255);
  set(row, w3, 80, 18, 120);
  const std::vector<SpherePreset> three{{1.0f / 6, 0.5f, 0.25f, 0}, {0.5f, 0.5f, 0.25f, 0}, {5.0f / 6, 0.5f, 0.25f, 0}};
  const std::vector<float> c = analyze_stripe_contrast(three, row, w3, h3);
  ASSERT_EQ(c.size(), 3u);
  // Raw contrasts would rise from the 200 pixel to the 255 pixel. The running minimum caps the
  // middle one at c[0], while the 120 pixel stays lower but positive.
  EXPECT_GT(c[0], c[2]);
  EXPECT_GT(c[2], 0.0f);
  EXPECT_EQ(c[1], c[0]);
  EXPECT_NEAR(c[0], (linear_luminance(&row[(18 * w3 + 16) * 4]) - linear_luminance(&row[0])) /
                        (linear_luminance(&row[(18 * w3 + 16) * 4]) + linear_luminance(&row[0])), 1e-6f);
  // A sphere past the edge or a short buffer gives 0, never a read outside.
  EXPECT_EQ(analyze_stripe_contrast(std::vector{sphere}, std::span(img).first(100), w, h), std::vector<float>{0.0f});
}

TEST(SsrAnalysis, ByteDifferenceIsNullWhenItCannotBeMeasured) {
  const std::vector<uint8_t> a{0, 10, 20, 255}, b{2, 10, 16, 255};
  // All four bytes count, alpha included: (2 + 0 + 4 + 0) / 4 = 1.5.
  EXPECT_FLOAT_EQ(mean_abs_byte_diff(a, b), 1.5f);
  EXPECT_EQ(mean_abs_byte_diff(a, a), 0.0f);
  // Different lengths or empty input give NaN, meaning no measurement.
  EXPECT_TRUE(std::isnan(mean_abs_byte_diff(a, std::span(b).first(3))));
  EXPECT_TRUE(std::isnan(mean_abs_byte_diff({}, {})));
}

// Each horizontal run of at least two adjacent changed pixels in the examined rows counts once.
// Single changed pixels are ignored.
TEST(SsrAnalysis, EdgeStreaksCountRunsOfTwoOrMore) {
  const uint32_t w = 16, h = 10;  // rows 6..8 are examined
  const std::vector<uint8_t> base = solid(w, h, 0);
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> changed;  // (x, y) set to white in the second image
    uint32_t streaks;
  } cases[] = {
      {"identical", {}, 0},
      {"one pixel", {{3, 6}}, 0},
      {"two adjacent", {{3, 6}, {4, 6}}, 1},
      {"row end", {{14, 7}, {15, 7}}, 1},
      {"two runs and a single", {{0, 8}, {1, 8}, {5, 8}, {9, 8}, {10, 8}, {11, 8}}, 2},
      {"outside the floor rows", {{3, 5}, {4, 5}, {3, 9}, {4, 9}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> other = base;
    for (auto [x, y] : c.changed) set(other, w, x, y, 255);
    EXPECT_EQ(count_edge_streaks(base, other, w, h), c.streaks) << c.name;
  }
  // An empty first image gives 0 streaks rather than a read outside the buffer.
  EXPECT_EQ(count_edge_streaks({}, base, w, h), 0u);
}

TEST(SsrAnalysis, UndershootPairFromWorsePixelsOrTheFloorBand) {
  const uint32_t w = 20, h = 20;
  const SsrScenePreset preset;
  const std::vector<uint8_t> ref = solid(w, h, 0);
  // Identical images: no pixel worse, the floor band gives (0, 0).
  EXPECT_EQ(mean_abs_diff_linear(preset, ref, ref, ref, w, h), std::make_pair(0.0f, 0.0f));
  // The second image is white at one pixel: that pixel counts, the first adds 0.
  std::vector<uint8_t> second = ref;
  set(second, w, 3, 3, 255);
  // The first image equals the reference, so before is 0. The single white pixel in the second
  // image makes after nearly 1.
  auto [before, after] = mean_abs_diff_linear(preset, ref, ref, second, w, h);
  EXPECT_EQ(before, 0.0f);
  EXPECT_NEAR(after, 1.0f - 0.0001f, 1e-6f);
  // The first image worse inside the floor band (rows 13..15, columns 3..16): band means.
  std::vector<uint8_t> first = ref;
  set(first, w, 5, 14, 255);
  auto [fb, fa] = mean_abs_diff_linear(preset, ref, first, ref, w, h);
  EXPECT_NEAR(fb, 1.0f - 0.0001f, 1e-6f);
  EXPECT_EQ(fa, 0.0f);
  // A second image too short for the dimensions yields (0, 0).
  EXPECT_EQ(mean_abs_diff_linear(preset, ref, ref, std::span(second).first(10), w, h), std::make_pair(0.0f, 0.0f));
}

class SsrBands : public test::ScratchDirTest {};

TEST_F(SsrBands, SavedImagesAreComparedWithThePresetSpheres) {
  const std::vector<uint8_t> small = solid(32, 24, 40), big = solid(64, 48, 40);
  ASSERT_TRUE(write_png_rgba8("ref.png", big, 64, 48, PngCompression::Fast, PngFilter::None));
  ASSERT_TRUE(write_png_rgba8("ssr.png", small, 32, 24, PngCompression::Fast, PngFilter::None));
  // Dimensions are compared before any band is measured, and the error names both sizes.
  auto r = analyze_ssr_stripe_bands("ref.png", "ssr.png");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SSR image dimensions 32x24 do not match reference 64x48");
  // A load failure names which of the two images could not be read.
  EXPECT_EQ(analyze_ssr_stripe_bands("none.png", "ssr.png").error(), "load reference image none.png");
  EXPECT_EQ(analyze_ssr_stripe_bands("ref.png", "none.png").error(), "load SSR image none.png");

  testing::internal::CaptureStderr();
  // Standard error is captured because the missing preset prints the fallback line. Identical
  // images must give all-zero bands.
  auto same = analyze_ssr_stripe_bands("ref.png", "ref.png");  // no preset file: nine default spheres
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(same);
  EXPECT_EQ(same->first, flat(0.0f));

  // A preset with only two spheres yields two bands per image, which the analysis refuses with
  // both counts in the message.
  write("assets/p5/p5_ssr_scene.json",
        R"({"spheres": [)" + std::string(R"({"offset_x": 0.5, "center_y": 0.5, "radius": 0.1, "roughness": 0.1},)") +
            R"({"offset_x": 0.5, "center_y": 0.5, "radius": 0.1, "roughness": 0.1}]})");
  EXPECT_EQ(analyze_ssr_stripe_bands("ref.png", "ref.png").error(),
            "stripe contrast requires at least 9 bands (got ref=2, ssr=2)");
}
