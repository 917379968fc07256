// The post passes' formulas against closed forms: the depth-of-field circle
// of confusion, the denoiser's weights and the fog density integral.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/terrain/post/denoise.hpp"
#include "viewer/terrain/post/dof.hpp"
#include "viewer/terrain/post/lens.hpp"
#include "viewer/terrain/post/volumetrics.hpp"

namespace mervane::viewer::terrain_scene {
namespace {

// Depth-buffer value of linear depth z for near 1 and `far`.
float depth_for(float z, float far) { return (1.0f - 1.0f / z) * far / (far - 1.0f); }

TEST(DofCircleOfConfusion, ThinLensClosedForm) {
  DofSettings s;
  s.focus_distance = 500.0f;
  s.f_stop = 4.0f;
  s.focal_length = 50.0f;
  s.blur_strength = 1.0f;
  s.max_blur_radius = 1e6f;
  const DofUniforms u = dof_uniforms(s, 320, 240, 10000.0f);
  EXPECT_EQ(u.dof_params2[3], 8.0f);
  struct Case {
    double z;
  };
  for (const Case c : {Case{100}, Case{250}, Case{500}, Case{2000}, Case{9000}}) {
    // c = A f |z - F| / (z (F - f)) on the sensor, A = f / N, scaled to 240 px over 24 mm.
    const double f = 0.05, A = f / 4.0, F = 500.0;
    const double expected = A * f * std::abs(c.z - F) / (c.z * (F - f)) * 240.0 / 0.024;
    EXPECT_NEAR(dof_circle_of_confusion(u, depth_for(static_cast<float>(c.z), 10000.0f)), expected,
                1e-3 * expected + 1e-4)
        << c.z;
  }
  // Strength scales, the maximum radius clamps; an f-stop below 1.4 counts as 1.4.
  DofSettings strong = s;
  strong.blur_strength = 25.0f;
  const float d250 = depth_for(250.0f, 10000.0f);
  EXPECT_NEAR(dof_circle_of_confusion(dof_uniforms(strong, 320, 240, 10000.0f), d250),
              25.0f * dof_circle_of_confusion(u, d250), 1e-4);
  strong.max_blur_radius = 0.1f;
  EXPECT_FLOAT_EQ(dof_circle_of_confusion(dof_uniforms(strong, 320, 240, 10000.0f), d250), 0.1f);
  DofSettings wide = s;
  wide.f_stop = 0.5f;
  DofSettings at_limit = s;
  at_limit.f_stop = 1.4f;
  const float d = depth_for(100.0f, 10000.0f);
  EXPECT_FLOAT_EQ(dof_circle_of_confusion(dof_uniforms(wide, 320, 240, 10000.0f), d),
                  dof_circle_of_confusion(dof_uniforms(at_limit, 320, 240, 10000.0f), d));
}

TEST(DofCircleOfConfusion, TiltShiftBand) {
  DofSettings s;
  s.tilt_pitch = 0.2f;
  s.max_blur_radius = 32.0f;
  const DofUniforms u = dof_uniforms(s, 128, 128, 10000.0f);
  const float d = depth_for(500.0f, 10000.0f);
  const float t = std::sin(0.2f);
  const float edge = t * t * (3.0f - 2.0f * t) * 32.0f;
  EXPECT_FLOAT_EQ(dof_circle_of_confusion(u, d, {0.3f, 0.0f}), 0.0f);
  EXPECT_NEAR(dof_circle_of_confusion(u, d, {0.0f, -1.0f}), edge, 1e-4);
  EXPECT_NEAR(dof_circle_of_confusion(u, d, {0.0f, 1.0f}), edge, 1e-4);
}

TEST(DenoiseWeights, ColourAndDepthSimilarity) {
  EXPECT_NEAR(denoise_color_weight(0.3f, 0.1f), std::exp(-0.09 / 0.01001), 1e-7);
  EXPECT_NEAR(denoise_color_weight(0.3f, 0.1f), 0.00012, 0.00001);
  EXPECT_NEAR(denoise_depth_weight(0.05f, 0.1f), 0.78, 0.005);
  EXPECT_FLOAT_EQ(denoise_color_weight(0.0f, 0.0f), 1.0f);
  // sigma 0 still divides by 1e-5: a distinct colour gets no weight, never NaN.
  EXPECT_EQ(denoise_color_weight(0.5f, 0.0f), 0.0f);
  float kernel = 0.0f;
  for (float k : kDenoiseKernel) kernel += k;
  EXPECT_FLOAT_EQ(kernel, 1.0f);
}

TEST(FogDensity, IntegralMatchesClosedForm) {
  VolumetricsSettings s;
  s.density = 0.2f;
  s.height_falloff = 0.5f;
  const float H = 100.0f;
  VolumetricsUniforms u = volumetrics_uniforms({}, s);
  ASSERT_EQ(u.shaft_params[3], 1.0f);  // "height"
  // rho * exp(-5 hf y / H) integrates to rho H / (5 hf) (1 - exp(-5 hf y / H)) up to y = 2H.
  for (float y : {10.0f, 100.0f, 200.0f}) {
    const double k = 5.0 * 0.5 / H;
    const double expected = 0.2 / k * (1.0 - std::exp(-k * y));
    EXPECT_NEAR(fog_optical_depth(u, 0.0f, y, H, 2000), expected, 1e-4 * expected) << y;
  }
  // Above 2H the density stays at its 2H value; below 0 at rho.
  EXPECT_FLOAT_EQ(fog_density(u, 500.0f, H), fog_density(u, 200.0f, H));
  EXPECT_FLOAT_EQ(fog_density(u, -50.0f, H), 0.2f);
  // Uniform mode: rho times the length, whatever the falloff.
  s.mode = "uniform";
  u = volumetrics_uniforms({}, s);
  EXPECT_NEAR(fog_optical_depth(u, 0.0f, 150.0f, H, 7), 0.2 * 150.0, 1e-3);
  s.mode = "Uniform";
  EXPECT_EQ(volumetrics_uniforms({}, s).shaft_params[3], 1.0f);
}

TEST(PostSettings, ActivationThresholdsAndClamps) {
  struct Case {
    float distortion, aberration, vignette;
    bool active;
  };
  const Case cases[] = {{0, 0, 0, false},       {-0.002f, 0, 0, true}, {0.001f, 0, 0, false},
                        {0, 0.0011f, 0, true},  {0, 0, 0.001f, false}, {0, 0, 0.5f, true}};
  for (const Case& c : cases) {
    LensEffectsSettings lens{.enabled = true,
                             .distortion = c.distortion,
                             .chromatic_aberration = c.aberration,
                             .vignette_strength = c.vignette};
    EXPECT_EQ(lens_active(lens), c.active) << c.distortion << " " << c.aberration << " " << c.vignette;
    lens.enabled = false;
    EXPECT_FALSE(lens_active(lens));
  }
  VolumetricsSettings v{.enabled = true};
  v.density = 0.0001f;
  EXPECT_FALSE(volumetrics_active(v));
  v.density = 0.00011f;
  EXPECT_TRUE(volumetrics_active(v));
  v.steps = 4000000000u;
  EXPECT_EQ(volumetrics_uniforms({}, v).shaft_params[2], static_cast<float>(kMaxVolumetricSteps));
}

}  // namespace
}  // namespace mervane::viewer::terrain_scene
