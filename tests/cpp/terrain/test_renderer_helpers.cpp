// CPU helpers of the terrain frame: uniforms, overrides, sizes, sample-count
// choice and invariants, coarse AO, water-mask bytes and the pole-safe look-at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "../util/capture_log.hpp"
#include "../util/sanitizer.hpp"
#include "camera/camera.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/height_inputs.hpp"
#include "terrain/renderer/msaa.hpp"

namespace mervane::terrain {
namespace {

// A non-zero parameter overrides the environment value, and the environment value is used only
// when the parameter is 0. The cases 50, 114 and 43 map to 33, while 41 and 105 pass through
// unchanged. A negative value gives 0, and no value gives 0.
TEST(TerrainDebugMode, ParameterWinsAndOutOfTableValuesClamp) {
  struct Case {
    uint32_t param;
    std::optional<int32_t> env;
    float expected;
  } cases[] = {{0, 41, 41.0f}, {7, 41, 7.0f},  {0, 50, 33.0f},           {0, 105, 105.0f},
               {0, 114, 33.0f}, {0, -3, 0.0f}, {0, std::nullopt, 0.0f}, {43, std::nullopt, 33.0f}};
  for (const Case& c : cases)
    EXPECT_EQ(resolve_debug_mode(c.param, c.env), c.expected) << c.param << " " << c.env.value_or(-999);
}

// Only an optional single sign followed by digits is accepted. Leading spaces, trailing text, an
// empty string, a lone sign, a doubled sign and a value too large for int32 all give nullopt.
TEST(TerrainEnvOverrides, IntegersAreSignedDigitsOnly) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"41", 41},          {"+5", 5},           {"-3", -3},          {" 4", std::nullopt},
               {"4x", std::nullopt}, {"", std::nullopt},  {"-", std::nullopt}, {"99999999999", std::nullopt},
               {"+-5", std::nullopt}, {"++5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_env_int(c.text), c.value) << c.text;
}

TEST(TerrainEnvOverrides, FloatsAcceptDecimalTextAndNan) {
  // Exponent notation, signed infinities and NaN are accepted. Words other than those, and leading
  // spaces, are not.
  EXPECT_EQ(parse_env_float("0"), 0.0f);
  EXPECT_EQ(parse_env_float("1e3"), 1000.0f);
  EXPECT_TRUE(std::isnan(*parse_env_float("nan")));
  EXPECT_EQ(parse_env_float("false"), std::nullopt);
  EXPECT_EQ(parse_env_float(" 1"), std::nullopt);
  // One sign at most.
  for (const char* text : {"+-1", "+-inf", "+-nan", "++1", "--1"}) EXPECT_EQ(parse_env_float(text), std::nullopt) << text;
  EXPECT_EQ(parse_env_float("-inf"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_env_float("+2.5"), 2.5f);
}

// In the overlay, gamma 0, a NaN roughness multiplier, a negative sigma scale and a NaN fade end
// are all replaced with floors or defaults. With fade_start 10, params5[1] comes out as 11.
TEST(TerrainOverlayUniforms, OverridesAreFloored) {
  TerrainRenderParams p;
  p.gamma = 0.0f;
  p.detail.fade_start = 10.0f;
  p.detail.fade_end = std::numeric_limits<float>::quiet_NaN();
  EnvOverrides env;
  env.roughness_mult = std::numeric_limits<float>::quiet_NaN();
  env.specaa_sigma_scale = -2.0f;
  const OverlayUniforms u = overlay_uniforms(p, nullptr, env, true);
  EXPECT_EQ(u.params2[0], 0.1f);
  EXPECT_EQ(u.params2[1], 0.001f);
  EXPECT_EQ(u.params2[2], 1.0f);  // unset: anti-aliasing on
  EXPECT_EQ(u.params2[3], 0.0f);
  EXPECT_EQ(u.params3[1], 1.0f);
  EXPECT_EQ(u.params5[1], 11.0f);
  // With a null overlay pointer, params0 is all zeros and the blend code in params1[0] is 0.
  EXPECT_EQ(u.params0, (Vec4f{0, 0, 0, 0}));
  EXPECT_EQ(u.params1[0], 0.0f);  // no overlay: blend code 0
}

TEST(TerrainUniforms, NonFiniteSettingsReachTheShaderFinite) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  // IBL intensity: max(x, 0), a NaN or infinity giving 0; a non-finite rotation counts as 0 degrees.
  struct IblCase {
    float intensity, rotation, expected;
  } ibl_cases[] = {{nan, nan, 0.0f}, {inf, inf, 0.0f}, {-inf, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 4.0f}};
  for (const IblCase& c : ibl_cases) {
    const IblUniforms u = ibl_uniforms(c.intensity, c.rotation, 0);
    EXPECT_EQ(u.intensity, c.expected) << c.intensity;
    EXPECT_EQ(u.sin_theta, 0.0f) << c.rotation;
    EXPECT_EQ(u.cos_theta, 1.0f) << c.rotation;
  }
  // Range clamps: NaN gives the lower bound, an infinity the nearer one.
  TerrainRenderParams p;
  p.ao_weight = nan;
  p.detail.detail_scale = nan;
  p.detail.normal_strength = inf;
  p.detail.albedo_noise = -inf;
  p.detail.fade_start = inf;
  p.detail.fade_end = 0.5f;
  p.lambert_contrast = nan;
  EnvOverrides env;
  env.specaa_sigma_scale = inf;
  const OverlayUniforms o = overlay_uniforms(p, nullptr, env, true);
  EXPECT_EQ(o.params3[0], 0.0f);
  // params4 comes out as {0, 0.1, 1, 0}, taken from the settings above.
  EXPECT_EQ(o.params4, (Vec4f{0.0f, 0.1f, 1.0f, 0.0f}));
  EXPECT_EQ(o.params5[0], 0.0f);
  EXPECT_EQ(o.params5[1], 1.0f);
  EXPECT_EQ(o.params2[3], 0.0f);
  p.ao_weight = inf;
  // An infinite AO weight gives the upper bound 1, where NaN gave 0.
  EXPECT_EQ(overlay_uniforms(p, nullptr, {}, true).params3[0], 1.0f);
  // A NaN lambert_contrast arrives in the shading uniforms as 0.
  EXPECT_EQ(shading_uniforms(p, render::MaterialSet{}, {}, 1).height_curve[3], 0.0f);
  // Material layers: every non-finite value counts as 0.
  MaterialsSection m;
  m.wetness_strength = nan;
  m.snow_aspect_influence = inf;
  m.rock_slope_blend = -inf;
  m.snow_color = {nan, 0.5f, inf};
  // Here NaN and both infinities all become 0, so the snow colour {nan, 0.5, inf} becomes {0, 0.5,
  // 0, 0}.
  const MaterialLayerUniforms l = material_layer_uniforms(m);
  EXPECT_EQ(l.wetness_params[0], 0.0f);
  EXPECT_EQ(l.snow_params1[0], 0.0f);
  EXPECT_EQ(l.rock_params[1], 0.0f);
  EXPECT_EQ(l.snow_color, (Vec4f{0.0f, 0.5f, 0.0f, 0.0f}));
}

// The box has 14 lines without a LUT and 19 with one. Blend code 3 is printed as Additive and 7 as
// unknown, and params1[1] is printed as the debug mode.
TEST(TerrainColorConfig, TheBoxNamesModesAndTheBoundTable) {
  test::CaptureLog log;
  OverlayUniforms u;
  u.params0 = {-10.0f, 0.05f, 0.5f, 0.0f};
  u.params1 = {3.0f, 41.0f, 2.0f, 0.25f};
  u.params2 = {2.2f, 1.0f, 1.0f, 1.0f};
  log_color_config(u, false);
  const std::vector<std::string> lines = log.messages(log::Level::Info);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[1], "\u2551 Color Configuration Debug");
  EXPECT_EQ(lines[3], "\u2551 Domain: [-10, 10]");
  EXPECT_EQ(lines[6], "\u2551 Albedo Mode: mix");
  EXPECT_EQ(lines[7], "\u2551 Blend Mode: Additive");
  EXPECT_EQ(lines[8], "\u2551 Debug Mode: 41");
  EXPECT_EQ(lines[9], "\u2551 Gamma: 2.2");
  EXPECT_EQ(lines[12], "\u2551 LUT texture bound: no");
  // Every line is logged under the target "color.debug".
  EXPECT_EQ(log.records[0].target, "color.debug");
  log.records.clear();
  u.params1[0] = 7.0f;
  log_color_config(u, true);
  const std::vector<std::string> bound = log.messages(log::Level::Info);
  ASSERT_EQ(bound.size(), 19u);
  EXPECT_EQ(bound[7], "\u2551 Blend Mode: unknown");
  EXPECT_EQ(bound[15], "\u2551   t=0.5 probe ready");
  EXPECT_EQ(bound[17], "\u2551 LUT texture bound: yes");
}

// The scale is held to [0.25, 4] before multiplying, and halves are rounded away from zero. For
// example, 0.1 becomes 0.25, so 100 x 50 gives 25 x 12.5, which rounds to 13. A scale of 8 becomes
// 4, giving 400 x 200. A 1 x 1 frame at 0.25 still comes out at 1 x 1.
TEST(TerrainFrameSizes, ScaleIsClampedAndRoundedHalfAway) {
  struct Case {
    uint32_t w, h;
    float scale;
    uint32_t iw, ih;
  } cases[] = {{100, 50, 0.1f, 25, 13}, {100, 50, 8.0f, 400, 200}, {1, 1, 0.25f, 1, 1}, {64, 64, 1.0f, 64, 64}};
  for (const Case& c : cases) {
    TerrainRenderParams p;
    p.size_px = {c.w, c.h};
    p.render_scale = c.scale;
    const FrameSizes s = frame_sizes(p);
    EXPECT_EQ(s.internal_width, c.iw);
    EXPECT_EQ(s.internal_height, c.ih);
    // A blit is needed exactly when the internal size differs from the output size.
    EXPECT_EQ(s.needs_blit(), c.iw != c.w || c.ih != c.h);
  }
}

TEST(TerrainFrameLight, ZeroIntensityUploadsTheNeutralLight) {
  // With intensity 0, the given direction and colour are replaced by a white light pointing
  // straight up.
  LightSection dark{{0.6f, 0.0f, 0.8f}, 0.0f, {1.0f, 0.0f, 0.0f}};
  const lighting::LightGPU n = frame_light(dark);
  EXPECT_EQ(n.intensity, 0.0f);
  EXPECT_EQ(n.color[0] + n.color[1] + n.color[2], 3.0f);
  EXPECT_EQ(n.dir_ws[1], 1.0f);
  // With a non-zero intensity, the direction and colour pass through unchanged.
  LightSection sun{{0.6f, 0.0f, 0.8f}, 2.0f, {1.0f, 0.5f, 0.25f}};
  const lighting::LightGPU l = frame_light(sun);
  EXPECT_EQ(l.intensity, 2.0f);
  EXPECT_EQ(l.dir_ws[2], 0.8f);
  EXPECT_EQ(l.color[1], 0.5f);
}

TEST(TerrainShadingUniforms, MissingMaterialsFillRoughOnesAndPomOffIsZero) {
  TerrainRenderParams p;
  p.pom = {.enabled = false, .scale = 0.5f, .min_steps = 4, .max_steps = 8};
  render::MaterialSet set;
  set.materials = {render::Material{{0.5f, 0.5f, 0.5f, 1.0f}, 1.0f, 0.3f}};
  // From the results, the one material has metallic 1 and roughness 0.3. The three missing layers
  // are filled in as fully rough and non-metallic. layer_control[0] carries the last argument, 4.
  const TerrainShadingUniforms u = shading_uniforms(p, set, {0.1f, 0.4f, 0.6f, 0.9f}, 4);
  EXPECT_EQ(u.layer_roughness, (Vec4f{0.3f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(u.layer_metallic, (Vec4f{1.0f, 0.0f, 0.0f, 0.0f}));
  // With POM disabled, the step counts are zero even though min_steps and max_steps are set.
  EXPECT_EQ(u.pom_steps, (Vec4f{0, 0, 0, 0}));
  EXPECT_EQ(u.triplanar_params[3], 0.0f);
  EXPECT_EQ(u.layer_control[0], 4.0f);
  EXPECT_EQ(u.layer_control[1], 0.125f);
}

TEST(TerrainSectionUniforms, FogBaseFallsBackAndAnglesBecomeRadians) {
  FogSection fog;
  fog.base_height = -5.0f;
  // A negative base height is replaced by a value derived from the other arguments, -200 here. A
  // non-negative base height such as 3 is kept.
  EXPECT_EQ(fog_uniforms(fog, -100.0f, 2.0f, 7.0f).fog_base_height, -200.0f);
  fog.base_height = 3.0f;
  EXPECT_EQ(fog_uniforms(fog, -100.0f, 2.0f, 7.0f).fog_base_height, 3.0f);
  MaterialsSection m;
  m.snow_slope_max = 45.0f;
  m.rock_enabled = true;
  const MaterialLayerUniforms u = material_layer_uniforms(m);
  // Slopes in degrees become radians: 45 degrees is pi/4, about 0.7853982.
  EXPECT_FLOAT_EQ(u.snow_params0[2], 0.7853982f);
  EXPECT_EQ(u.rock_params[3], 1.0f);
  EXPECT_EQ(u.snow_params1[2], 0.0f);
}

// Among the cases, an unsupported request of 8 or 3 falls back to 4 on RGBA8Unorm, and 1 stays 1.
// On RGBA16Float, the mask 2|8 lets a request of 16 get 8, while an empty mask gives 1 even for a
// request of 4.
TEST(TerrainMsaa, SelectionPrefersTheRequestThenFour) {
  struct Case {
    uint32_t requested, mask;
    WGPUTextureFormat format;
    uint32_t expected;
  } cases[] = {{8, 0, WGPUTextureFormat_RGBA8Unorm, 4},        {1, 0, WGPUTextureFormat_RGBA8Unorm, 1},
               {3, 0, WGPUTextureFormat_RGBA8Unorm, 4},        {2, 0, WGPUTextureFormat_RGBA8UnormSrgb, 4},
               {16, 2 | 8, WGPUTextureFormat_RGBA16Float, 8}, {4, 0, WGPUTextureFormat_RGBA16Float, 1}};
  for (const Case& c : cases) EXPECT_EQ(select_msaa_count(c.requested, c.mask, c.format), c.expected) << c.requested;
}

TEST(TerrainMsaa, InvariantViolationsNameTheirCounts) {
  MsaaInvariants m{.effective = 2, .pipeline = 4, .color_attachment = 2, .has_resolve = true};
  auto r = check_msaa_invariants(m, WGPUTextureFormat_RGBA8Unorm);
  ASSERT_FALSE(r);
  // The message names both counts that disagree.
  EXPECT_EQ(r.error(), "MSAA invariant violated: pipeline_sample_count=4 != effective_msaa=2");
  MsaaInvariants single{.effective = 1, .pipeline = 1, .color_attachment = 1, .has_resolve = true};
  // A single sample with a resolve target is reported as a violation.
  EXPECT_EQ(check_msaa_invariants(single, WGPUTextureFormat_RGBA8Unorm).error(),
            "MSAA invariant violated: effective_msaa=1 but resolve_target exists");
  // Four samples everywhere, with a one-sample resolve target, passes.
  MsaaInvariants ok{.resolve_samples = 1, .effective = 4, .pipeline = 4, .color_attachment = 4, .has_resolve = true};
  EXPECT_TRUE(check_msaa_invariants(ok, WGPUTextureFormat_RGBA8Unorm));
}

TEST(TerrainCoarseAo, HigherNeighboursDarkenUpToTheCap) {
  // A flat map, and a single sample with no neighbours, keep the factor 1.
  EXPECT_EQ(coarse_horizon_ao(std::vector<float>(9, 2.0f), 3, 3), std::vector<float>(9, 1.0f));
  EXPECT_EQ(coarse_horizon_ao(std::vector<float>{5.0f}, 1, 1), std::vector<float>{1.0f});
  const std::vector<float> pair = coarse_horizon_ao(std::vector<float>{0.0f, 1.0f}, 2, 1);
  // The lower sample sees a rise of 1 at distance 1. Scaled by 10, atan(10) / (pi/2) = 0.9365,
  // which is capped at 0.9, leaving 0.1. The higher sample has no higher neighbour and stays at 1.
  EXPECT_FLOAT_EQ(pair[0], 0.1f);  // atan(10) / (pi/2) = 0.9365, capped at 0.9
  EXPECT_EQ(pair[1], 1.0f);
}

TEST(TerrainCoarseAo, ReadsHeightsAsFractionsOfTheHeldRange) {
  // Heights in 0..1 with the range (0, 1) are passed on bit for bit, so the
  // AO of a normalised DEM keeps its exact values.
  const std::vector<float> unit = {0.0f, 0.25f, 0.5f, 1.0f, 0.1f, 0.9f, 0.3337f, 0.01f};
  EXPECT_EQ(range_fractions(unit, 0.0f, 1.0f), unit);
  EXPECT_FLOAT_EQ(coarse_horizon_ao(range_fractions(std::vector<float>{0.0f, 1.0f}, 0.0f, 1.0f), 2, 1)[0], 0.1f);

  // The same DEM in metres with its range gives the same fractions and AO.
  const float low = 236.0f, high = 1076.0f;
  std::vector<float> metres;
  // The same eight fractions placed on the range 236..1076.
  for (float u : unit) metres.push_back(low + u * (high - low));
  const std::vector<float> fractions = range_fractions(metres, low, high);
  for (size_t i = 0; i < unit.size(); ++i) EXPECT_NEAR(fractions[i], unit[i], 1e-6f) << i;
  const std::vector<float> ao_unit = coarse_horizon_ao(unit, 4, 2);
  const std::vector<float> ao_metres = coarse_horizon_ao(fractions, 4, 2);
  for (size_t i = 0; i < ao_unit.size(); ++i) EXPECT_NEAR(ao_metres[i], ao_unit[i], 1e-5f) << i;
  // Checks that the map really darkens somewhere, so the equal results above are not just two maps
  // that have no occlusion at all.
  EXPECT_LT(*std::min_element(ao_unit.begin(), ao_unit.end()), 0.5f);  // the map shows occlusion

  // Beyond the range heights take its ends; NaN stays NaN; a range of zero
  // width divides by 1e-6 as the shaders do.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Heights below the range give 0 and above it give 1, including the infinities. NaN passes
  // through unchanged.
  const std::vector<float> outside = range_fractions(std::vector<float>{100.0f, 2000.0f, -inf, inf, nan}, low, high);
  EXPECT_EQ(outside[0], 0.0f);
  EXPECT_EQ(outside[1], 1.0f);
  EXPECT_EQ(outside[2], 0.0f);
  EXPECT_EQ(outside[3], 1.0f);
  EXPECT_TRUE(std::isnan(outside[4]));
  const std::vector<float> flat = range_fractions(std::vector<float>{5.0f, 5.0000005f, 6.0f, 4.0f}, 5.0f, 5.0f);
  EXPECT_EQ(flat[0], 0.0f);
  // With a zero-width range, 4.768e-7 / 1e-6 = 0.4768. A value of 6 then clamps to 1 and 4 clamps
  // to 0.
  EXPECT_NEAR(flat[1], 0.4768f, 1e-4f);  // one float step above 5 is 4.768e-7
  EXPECT_EQ(flat[2], 1.0f);
  EXPECT_EQ(flat[3], 0.0f);
}

// The factor of every sample straight from its definition, atan in double.
std::vector<float> reference_ao(const std::vector<float>& h, int w, int rows) {
  std::vector<float> out(h.size(), 1.0f);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      const float c = h[size_t(y) * w + x];
      float sum = 0.0f;
      uint32_t count = 0;
      for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
          if (y + dy < 0 || y + dy >= rows || x + dx < 0 || x + dx >= w || (dx == 0 && dy == 0)) continue;
          ++count;
          const float d = (h[size_t(y + dy) * w + x + dx] - c) * 10.0f;
          const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
          // A NaN difference fails d > 0 and adds nothing. An infinite rise adds the full 1.
          if (d > 0.0f) sum += std::min(static_cast<float>(std::atan(double(d / dist))) / 1.5707964f, 1.0f);
        }
      if (count > 0) out[size_t(y) * w + x] = std::max(1.0f - std::min(sum / count, 0.9f), 0.01f);
    }
  return out;
}

TEST(TerrainCoarseAo, MatchesTheDefinitionOnEveryShapeAndSplit) {
  // Widths below, at and between multiples of eight, maps small enough for
  // one thread and large enough to be split over the pool, with non-finite
  // heights among rough ones.
  struct Case {
    int w, rows;
    bool special;
  } cases[] = {{1, 1, false},  {2, 1, false},  {1, 19, false}, {7, 9, false},   {8, 8, false},
               {9, 3, true},   {16, 17, false}, {17, 23, true}, {24, 1, false},  {33, 40, true},
               {131, 140, false}, {200, 97, true}};
  // A fixed linear congruential generator, so every run and every case sees the same heights.
  uint32_t state = 12345u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a value in [0, 1).
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    std::vector<float> h(size_t(c.w) * c.rows);
    // Random heights in [0, 0.3] plus a ramp of up to 0.072 that repeats every 37 samples.
    for (size_t i = 0; i < h.size(); ++i) h[i] = next() * 0.3f + 0.002f * static_cast<float>(i % 37);
    // NaN, +inf and -inf are placed at a third, half and the end of the map.
    if (c.special) {
      h[h.size() / 3] = std::numeric_limits<float>::quiet_NaN();
      h[h.size() / 2] = inf;
      h[h.size() - 1] = -inf;
    }
    const std::vector<float> want = reference_ao(h, c.w, c.rows);
    const std::vector<float> got = coarse_horizon_ao(h, c.w, c.rows);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 2e-6f) << c.w << "x" << c.rows << " sample " << i;
    // A second call on the same input must give an identical result, whichever way the work was
    // split.
    EXPECT_EQ(coarse_horizon_ao(h, c.w, c.rows), got) << "a second call differs";
  }
}

TEST(TerrainCoarseAo, AForkedChildComputesAfterTheParentsPoolStarted) {
  // The pool's workers may be starting or ending a job at the fork.
  if (test::sanitizer_run()) GTEST_SKIP() << test::kForksBesideAllocatingThreads;
  // Large enough to be split over the worker threads, which a child of fork
  // does not inherit.
  const int w = 160, rows = 120;
  std::vector<float> h(size_t(w) * rows);
  // Heights (i * 7919) % 101 * 0.01, so they lie between 0 and 1 and vary from sample to sample.
  for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>((i * 7919u) % 101u) * 0.01f;
  // Computed in the parent before the fork, which starts the pool there first.
  const std::vector<float> want = coarse_horizon_ao(h, w, rows);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If the child blocks, the default SIGALRM action ends it, WIFEXITED is then false, and the
    // parent's check fails.
    alarm(30);  // a child left waiting for threads it lacks ends here
    // _exit leaves the child without running the parent's exit handlers or test teardown.
    _exit(coarse_horizon_ao(h, w, rows) == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST(TerrainWaterMask, ValuesClampToBytesAndNanIsLand) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values are clamped to [0, 1] and scaled to bytes, so 0.5 becomes 127. NaN becomes 0, as land.
  const WaterMaskBytes m = water_mask_bytes(std::vector<float>{1.7f, -0.3f, 0.5f, nan, 0.0f, 1.0f});
  EXPECT_EQ(m.bytes, (std::vector<uint8_t>{255, 0, 127, 0, 0, 255}));
  // The three inputs above 0 (1.7, 0.5 and 1.0) count as water.
  EXPECT_EQ(m.water_count, 3u);
  EXPECT_TRUE(m.distance_encoded);
  // The first input has a value between 0 and 1 and is marked as distance-encoded. An input of
  // only 0 and 1 is not.
  EXPECT_FALSE(water_mask_bytes(std::vector<float>{0.0f, 1.0f}).distance_encoded);
}

// A pipeline switch is off only where the shader's run-time test fails for
// the frame's records; a NaN keeps the run-time test.
TEST(TerrainShaderSwitches, OffOnlyWhereTheRunTimeTestFails) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const TerrainShadingUniforms shading;
  OverlayUniforms overlay;
  const MaterialLayerUniforms layers;  // every layer off
  // With default records and no shadows, only the triplanar sides stay on. The shadow technique
  // reads -1 even though 1 was passed.
  const ShaderSwitches none = frame_switches(shading, overlay, layers, false, 1);
  EXPECT_EQ(none.debug_mode, 0);
  EXPECT_FALSE(none.shadows || none.surface_layers || none.micro_detail || none.height_curve);
  EXPECT_TRUE(none.triplanar_sides);  // sharpness 0 counts as 1
  EXPECT_EQ(none.shadow_technique, -1);  // no shadow code to specialise
  // With shadows on, the technique argument is passed through.
  const ShaderSwitches shadowed = frame_switches(shading, overlay, layers, true, 4);
  EXPECT_TRUE(shadowed.shadows);
  EXPECT_EQ(shadowed.shadow_technique, 4);

  // A debug mode in params1[1] and a non-zero params4[0] turn on debug_mode and micro_detail.
  overlay.params1[1] = 41.0f;
  overlay.params4[0] = 1.0f;
  EXPECT_EQ(frame_switches(shading, overlay, layers, false, 1).debug_mode, 41);
  EXPECT_TRUE(frame_switches(shading, overlay, layers, false, 1).micro_detail);

  using M = MaterialLayerUniforms;
  // Each of the three layer vectors is set on its own. Rock uses component 3, which
  // material_layer_uniforms sets from rock_enabled; the other two use component 2.
  for (Vec4f M::*field : {&M::wetness_params, &M::rock_params, &M::snow_params1}) {
    MaterialLayerUniforms one;
    (one.*field)[field == &M::rock_params ? 3 : 2] = 1.0f;
    EXPECT_TRUE(frame_switches(shading, overlay, one, false, 1).surface_layers);
  }

  // Strength is height_curve[1]: 0 and -inf turn the switch off, while any positive value and NaN
  // keep it on.
  const std::pair<float, bool> strengths[] = {{0.0f, false}, {-inf, false}, {1e-30f, true}, {0.3f, true}, {nan, true}};
  for (auto [strength, on] : strengths) {
    TerrainShadingUniforms u;
    u.height_curve = {1.0f, strength, 2.0f, 0.0f};
    EXPECT_EQ(frame_switches(u, overlay, layers, false, 1).height_curve, on) << strength;
  }
  // triplanar_params[1] is the sharpness: below 1.5 the side projections stay, from 1.5 up they
  // are dropped, and NaN keeps them.
  const std::pair<float, bool> sharpness[] = {{1.0f, true}, {1.49f, true}, {1.5f, false}, {4.0f, false}, {nan, true}};
  for (auto [k, on] : sharpness) {
    TerrainShadingUniforms u;
    u.triplanar_params = {6.0f, k, 1.0f, 0.0f};
    EXPECT_EQ(frame_switches(u, overlay, layers, false, 1).triplanar_sides, on) << k;
  }
}

// Where the side projections are dropped, their weights (the shader's
// triplanar_weights of the constant base normal) stay under float rounding.
TEST(TerrainShaderSwitches, DroppedSideProjectionsWeighBelowRounding) {
  for (float sharpness : {1.5f, 2.0f, 4.0f, 16.0f}) {
    // For example, sharpness 1.5 gives e = 2.25, side = 1e-9 and up of about 1.0002. Then w is
    // about 1e-9, and 2w = 2e-9 is well under 2^-24, which is about 5.96e-8.
    const float e = sharpness * 1.5f;
    const float side = std::pow(0.0001f, e), up = std::pow(1.0001f, e);
    const float w = side / std::max(2.0f * side + up, 0.0001f);
    EXPECT_LT(2.0f * w, 0x1p-24f) << sharpness;
  }
}

TEST(PoleSafeLookAt, StraightDownAndUpStayFinite) {
  for (float dy : {-10.0f, 10.0f}) {
    // Eyes straight above and straight below the target, with Y up, must give a finite matrix in
    // which +X still maps to screen right.
    const Mat4 m = camera::view_matrix_look_at_pole_safe({0.0f, dy, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(at(m, 0, 0), 1.0f);  // +X stays to the right
  }
  // Z up, straight down or up: +X stays to the right and, looking down, +Y is up the image.
  for (float dz : {-10.0f, 10.0f}) {
    const Mat4 m = camera::view_matrix_look_at_pole_safe({0.0f, 0.0f, dz}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(at(m, 0, 0), 1.0f) << dz;
    if (dz > 0.0f) {
      // Looking down along -Z, world +Y must run up the image.
      EXPECT_FLOAT_EQ(at(m, 1, 1), 1.0f);
    }
  }
  // Away from the poles it is the plain look-at.
  const Mat4 a = camera::view_matrix_look_at_pole_safe({3.0f, 2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // Off the poles, the result must equal the plain look-at bit for bit.
  EXPECT_EQ(a, camera::view_matrix_look_at({3.0f, 2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}));
}

// The mesh camera's eye at phi 90 is the screen orbit's; wherever that view
// was upright (the eye south of the target or straight above) it is unchanged.
TEST(MeshOrbit, ViewsAtPhi90FromTheSouthAndAboveAreUnchanged) {
  TerrainRenderParams p;
  p.camera_mode = "mesh";
  p.cam_target = {0.2f, -0.15f, 0.1f};
  p.cam_radius = 1.55f;
  p.cam_phi_deg = 90.0f;
  for (float theta : {20.0f, 90.0f, 120.0f, 138.0f, 175.0f}) {
    p.cam_theta_deg = theta;
    // Degrees to radians. At phi 90 the eye must lie at target + radius * (0, cos theta, sin
    // theta).
    const float t = theta * 0.017453292f;
    const Vec3 eye{p.cam_target[0], p.cam_target[1] + p.cam_radius * std::cos(t),
                   p.cam_target[2] + p.cam_radius * std::sin(t)};
    const auto got = orbit_eye(p);
    EXPECT_NEAR(got[0], eye.x, 1e-6f) << theta;
    EXPECT_NEAR(got[1], eye.y, 1e-6f) << theta;
    EXPECT_NEAR(got[2], eye.z, 1e-6f) << theta;
    // Views from theta below 90 are left out of the matrix check. The eye position is still
    // checked for every theta.
    if (theta < 90.0f) continue;  // from the north the Y-up view was upside down
    const Mat4 before = camera::view_matrix_look_at_pole_safe(
        eye, {p.cam_target[0], p.cam_target[1], p.cam_target[2]}, {0.0f, 1.0f, 0.0f});
    const Mat4 now = terrain_uniforms(p).view;
    // The view in the terrain uniforms must match the pole-safe Y-up look-at from that eye to
    // within 1e-5 per element.
    for (size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i], before[i], 1e-5f) << theta << " " << i;
  }
}

}  // namespace
}  // namespace mervane::terrain
