// The Scene's ambient-occlusion settings block, parameter clamps and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/ssao.hpp"

namespace mervane {
namespace {

// Checks how build_ssao_settings packs SceneSsao, the screen size and an optional scale input into
// SsaoSettings. It also covers how clamp_ssao_parameters bounds radius, intensity and bias, and
// the fixed 16-texel rotation noise.
TEST(SceneSsao, SettingsBlockOutsideAndInsideAFrame) {
  scene::SceneSsao ssao;
  ssao.radius = 2.0f;
  const scene::SsaoSettings idle = scene::build_ssao_settings(ssao, 1920, 1080, std::nullopt);
  EXPECT_EQ(idle.radius, 2.0f);
  EXPECT_EQ(idle.num_samples, 16u);
  EXPECT_EQ(idle.technique, 0u);
  EXPECT_FLOAT_EQ(idle.inv_resolution[0], 1.0f / 1920);
  EXPECT_FLOAT_EQ(idle.inv_resolution[1], 1.0f / 1080);
  // Without the optional value the scale is half the height, 1080 / 2 = 540. The value -2 gives
  // 1080 and 0 gives the floor 0.0001.
  EXPECT_EQ(idle.proj_scale, 540.0f);
  EXPECT_EQ(idle.ao_min, 0.35f);
  EXPECT_FLOAT_EQ(scene::build_ssao_settings(ssao, 1920, 1080, -2.0f).proj_scale, 1080.0f);
  EXPECT_EQ(scene::build_ssao_settings(ssao, 1920, 1080, 0.0f).proj_scale, 0.0001f);
  const scene::SsaoSettings zero = scene::build_ssao_settings(ssao, 0, 0, std::nullopt);
  // A zero width or height yields an inverse resolution of 1, not a division by zero.
  EXPECT_EQ(zero.inv_resolution[0], 1.0f);
  EXPECT_EQ(zero.inv_resolution[1], 1.0f);
}

TEST(SceneSsao, ParametersClampWithNaNToTheBound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in[3], out[3];
  } cases[] = {
      {{0.0f, -1.0f, -0.5f}, {0.05f, 0.0f, 0.0f}},
      {{nan, nan, nan}, {0.05f, 0.0f, 0.0f}},
      {{3.0f, 2.0f, 0.1f}, {3.0f, 2.0f, 0.1f}},
  };
  for (const Case& c : cases) {
    scene::SceneSsao ssao;
    scene::clamp_ssao_parameters(ssao, c.in[0], c.in[1], c.in[2]);
    // Radius is held at 0.05 or more and intensity and bias at 0 or more, and NaN takes the bound.
    EXPECT_EQ(ssao.radius, c.out[0]);
    EXPECT_EQ(ssao.intensity, c.out[1]);
    EXPECT_EQ(ssao.bias, c.out[2]);
  }
}

TEST(SceneSsao, NoiseIsAUnitCircleInRedAndGreen) {
  // Red is (cos + 1) / 2 * 255 truncated, so cos 0 gives 127.5 -> 127. Texels step by pi / 8, so
  // texel 4 lands on pi / 2.
  const auto t = scene::ssao_noise_texels();
  // Texel 0: angle 0 -> (255, 127); texel 4: pi / 2 -> (127, 255); texel 8: pi -> (0, 127).
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(t[1], 127);
  EXPECT_EQ(t[16], 127);
  EXPECT_EQ(t[17], 255);
  EXPECT_EQ(t[32], 0);
  EXPECT_EQ(t[33], 127);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t[4 * i + 2], 0);
    EXPECT_EQ(t[4 * i + 3], 255);
  }
}

}  // namespace
}  // namespace mervane
