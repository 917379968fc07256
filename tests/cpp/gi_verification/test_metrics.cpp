// Image metrics of the verification captures against closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "../gpu/gpu_fixture.hpp"
#include "gi_verification/metrics.hpp"

using namespace mervane;
using namespace mervane::p5;
using mervane::gpu_test::GpuTest;

// Each case feeds one colour through rgb_to_lab and checks all three Lab components within 0.05 of
// the tabulated value. The {4, 4, 4} case expects exactly white's Lab, so inputs above 1 must not
// push L past 100.
TEST(P5Metrics, LabOfWhiteBlackAndTheSrgbPrimaries) {
  struct Case {
    Rgb rgb, lab;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 1, 1}, {100, 0, 0}},
      {{1, 0, 0}, {53.2408f, 80.0925f, 67.2032f}},
      {{0, 1, 0}, {87.7347f, -86.1827f, 83.1793f}},
      {{0, 0, 1}, {32.2970f, 79.1875f, -107.8602f}},
      {{4, 4, 4}, {100, 0, 0}},  // L is limited to 100
  };
  for (const Case& c : cases) {
    const Rgb lab = rgb_to_lab(c.rgb[0], c.rgb[1], c.rgb[2]);
    // The streamed message prints the input channels and the component index, so a failure names
    // both the case and the component.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.05f) << c.rgb[0] << c.rgb[1] << c.rgb[2] << " " << i;
  }
}

// Cases marked NaN require global_ssim to report no measurement, for lists of different lengths
// and for empty lists, rather than returning a number.
TEST(P5Metrics, SsimOfIdenticalReversedFlatAndUnmeasurableLists) {
  using V = std::vector<float>;
  struct Case {
    V x, y;
    float expected;  // NaN: no measurement
  } cases[] = {
      {{0.1f, 0.5f, 0.9f, 0.3f}, {0.1f, 0.5f, 0.9f, 0.3f}, 1.0f},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 1.0f},  // flat: denominator C1 C2 below 2^-23
      {{5, 5, 5}, {5, 5, 5}, 1.0f},
      {{0.7f}, {0.7f}, 1.0f},              // one value: zero variances
      {{1, 2, 3}, {1, 2, 3, 4}, NAN},      // different lengths
      {{}, {}, NAN},
  };
  for (const Case& c : cases) {
    const float s = global_ssim(c.x, c.y);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(s)) << c.x.size() << " " << c.y.size();
    else EXPECT_NEAR(s, c.expected, 1e-5f) << c.x.size();
  }
  // Reversed: covariance -1, means 2, variances 1 each.
  const float rev = global_ssim(V{1, 2, 3}, V{3, 2, 1});
  EXPECT_LT(rev, 0.0f);
  // The constants give C1 = 0.0001 and C2 = 0.0009: (2*2*2 + C1)(2*(-1) + C2) / ((4 + 4 + C1)(1 +
  // 1 + C2)). The 8.0001 factors cancel, leaving -1.9991 / 2.0009, about -0.9991.
  EXPECT_NEAR(rev, (8.0001f) * (-2.0f + 0.0009f) / ((8.0001f) * (2.0009f)), 1e-5f);
}

// The buffer is RGBA8, four bytes per pixel, and starts fully white and opaque, alpha included.
TEST(P5Metrics, RectangleMeanAndGradientEnergy) {
  // 3 x 2: row 0 black, white, black; row 1 all white.
  std::vector<uint8_t> img(3 * 2 * 4, 255);
  // This zeroes only the RGB bytes of pixels 0 and 2 of row 0, at byte offsets 0 and 8. Their
  // alpha stays 255.
  for (int x : {0, 2}) img[x * 4] = img[x * 4 + 1] = img[x * 4 + 2] = 0;
  // Four of the six pixels are white, so the mean is 4/6. This holds only if white has luminance 1
  // and black has 0.
  EXPECT_NEAR(mean_luminance_rect(img, 3, 2, 0, 0, 3, 2), 4.0f / 6.0f, 1e-6f);
  // The rectangle at (1, 0) is 100 wide and 1 tall. Clipped, it keeps the white and black pixels
  // at x = 1 and 2 of row 0, so the mean is 0.5.
  EXPECT_NEAR(mean_luminance_rect(img, 3, 2, 1, 0, 100, 1), 0.5f, 1e-6f);  // clipped to the image
  // A rectangle starting at x = 3 (the width) or with zero width covers no pixel, and the expected
  // result is 0 rather than NaN.
  EXPECT_EQ(mean_luminance_rect(img, 3, 2, 3, 0, 2, 2), 0.0f);           // starts at the edge
  EXPECT_EQ(mean_luminance_rect(img, 3, 2, 0, 0, 0, 2), 0.0f);
  // Pixels (0,0) and (1,0): dx = 1, dy = 1, then dx = -1, dy = 0 -> (2 + 1) / 2.
  EXPECT_NEAR(gradient_energy(img, 3, 2), 1.5f, 1e-5f);
  // An image of one repeated byte has no neighbour differences, so its energy is exactly 0.
  EXPECT_EQ(gradient_energy(std::vector<uint8_t>(4 * 4 * 4, 9), 4, 4), 0.0f);
  // The same 24 bytes are read as 6 x 1 and then as 1 x 6. With no pixel below or to the right,
  // the test expects 0 rather than a one-direction sum.
  EXPECT_EQ(gradient_energy(img, 6, 1), 0.0f);
  EXPECT_EQ(gradient_energy(img, 1, 6), 0.0f);
}

TEST(P5Metrics, ResampleIsBilinearWithCentresAligned) {
  const std::vector<uint8_t> two{0, 10, 20, 255, 100, 110, 120, 255,  //
                                 50, 60, 70, 0,    201, 210, 220, 0};
  // 1 x 1 samples the middle: the average of the four, rounded half away from zero.
  EXPECT_EQ(resample_rgba8(two, 2, 2, 1, 1), (std::vector<uint8_t>{88, 98, 108, 128}));
  // With centres aligned, output x maps to source (x + 0.5) * 2 / 4 - 0.5. So x = 1 lands at 0.25,
  // which gives the value checked below.
  const std::vector<uint8_t> big = resample_rgba8(two, 2, 2, 4, 4);
  ASSERT_EQ(big.size(), 64u);
  auto px = [&](int x, int y) { return std::vector<uint8_t>(&big[(y * 4 + x) * 4], &big[(y * 4 + x) * 4 + 4]); };
  // The corner outputs fall outside the outer source centres and must equal the source corner
  // pixels exactly, alpha included.
  EXPECT_EQ(px(0, 0), std::vector<uint8_t>(two.begin(), two.begin() + 4));
  EXPECT_EQ(px(3, 0), std::vector<uint8_t>(two.begin() + 4, two.begin() + 8));
  EXPECT_EQ(px(0, 3), std::vector<uint8_t>(two.begin() + 8, two.begin() + 12));
  EXPECT_EQ(px(3, 3), std::vector<uint8_t>(two.begin() + 12, two.begin() + 16));
  EXPECT_EQ(px(1, 0)[0], 25);  // a quarter of the way: 0.75 * 0 + 0.25 * 100
  // Resampling to the same size must return the input byte for byte.
  EXPECT_EQ(resample_rgba8(two, 2, 2, 2, 2), two);
  // A zero output or input dimension yields an empty buffer.
  EXPECT_TRUE(resample_rgba8(two, 2, 2, 0, 3).empty());
  EXPECT_TRUE(resample_rgba8(two, 0, 0, 3, 3).empty());
}

TEST(P5Metrics, FlattenAndJoin) {
  // repeat builds an RGBA buffer of n copies of one pixel, cycling through its four bytes.
  auto repeat = [](std::vector<uint8_t> px, int n) {
    std::vector<uint8_t> img;
    for (int i = 0; i < n * 4; ++i) img.push_back(px[static_cast<size_t>(i % 4)]);
    return img;
  };
  const std::vector<uint8_t> red = repeat({255, 0, 0, 7}, 6), grey = repeat({54, 54, 54, 7}, 6);
  // Every pixel becomes the same grey, and alpha 7 passes through unchanged.
  EXPECT_EQ(flatten_to_mean_luminance(red, 3, 2), grey);
  EXPECT_TRUE(flatten_to_mean_luminance(red, 0, 2).empty());

  const std::vector<uint8_t> a{1, 1, 1, 1, 2, 2, 2, 2}, b{3, 3, 3, 3, 4, 4, 4, 4};  // 1 x 2 each
  // Each output row is a's row followed by b's row, so two 1 x 2 images become one 2 x 2 image.
  EXPECT_EQ(join_side_by_side(a, b, 1, 2), (std::vector<uint8_t>{1, 1, 1, 1, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4}));
  // Cut to 4 bytes, b holds one pixel and no longer matches 1 x 2, so the join refuses and returns
  // an empty buffer.
  EXPECT_TRUE(join_side_by_side(a, std::span(b).first(4), 1, 2).empty());
}

TEST_F(GpuTest, HalfFloatReadbackWidensRgbAndDropsAlpha) {
  // Halves: 1.0, -2.0, the smallest subnormal, +inf (alpha).
  const std::vector<uint8_t> texel{0x00, 0x3C, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x7C};
  // Every texel of the 5 x 3 texture holds the same four little-endian halves, so the readback
  // yields 15 identical Rgb values.
  gpu::Texture t = filled(WGPUTextureFormat_RGBA16Float, 5, 3, texel);
  auto rgb = read_rgba16f_texture(device(), queue(), t.get(), 5, 3);
  ASSERT_TRUE(rgb) << rgb.error().chain();
  ASSERT_EQ(rgb->size(), 15u);
  // Exact equality works because every half-precision value widens to float without rounding.
  for (const Rgb& p : *rgb) EXPECT_EQ(p, (Rgb{1.0f, -2.0f, std::ldexp(1.0f, -24)}));

  gpu::Texture rgba8 = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4);
  // Only the top-level message is compared, not the whole error chain.
  auto wrong = read_rgba16f_texture(device(), queue(), rgba8.get(), 8, 8);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "read RGBA16F texture");
}
