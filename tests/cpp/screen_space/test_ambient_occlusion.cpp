/*
 * Checks the ambient-occlusion effect end to end on a 96x96 screen, plus its setters. Each test
 * fills the G-buffer with a synthetic scene and uploads the test camera, then runs the pyramid and
 * effect passes against a cleared depth attachment. It then reads the single-channel or RGBA
 * targets back. AoTest::SetUp creates the manager and enables SSAO, so a test only has to call
 * load before execute. Comparing the raw, blurred, resolved, history and composited targets checks
 * the chain of stages: raw, then optional blur, then temporal resolve, then composite over the
 * material. The setter tests cover clamping and which changes invalidate temporal history.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::screen_space {
namespace {

using screen_space_test::GBufferContents;
using screen_space_test::read_red;
using screen_space_test::read_texels;

// Side length shared by the manager, the depth attachment and every readback, so each read vector
// has kSize * kSize entries in row-major order.
constexpr uint32_t kSize = 96;

class AoTest : public gpu_test::GpuTest {
 protected:
  // Returns early when the GPU fixture skipped, leaving no manager. The all-1.0 depth attachment
  // is the cleared depth that every execute in this suite builds the pyramid from.
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    auto m = create_screen_space_effects_manager(*ctx_->cache, kSize, kSize);
    ASSERT_TRUE(m);
    m_ = std::move(m).value();
    ASSERT_TRUE(enable_effect(m_, *ctx_->cache, ScreenSpaceEffect::SSAO));
    depth_ = screen_space_test::make_depth(*ctx_->cache, queue(), kSize, kSize,
                                           std::vector<float>(kSize * kSize, 1.0f));
  }

  // The scene and the camera go up together before execute. As
  // TemporalStageSeedsTheHistoryThenBlends shows, the camera upload also resets history_valid.
  void load(const GBufferContents& contents) {
    screen_space_test::fill_gbuffer(*ctx_->cache, queue(), m_.gbuffer, contents);
    update_effect_cameras(m_, queue(), screen_space_test::test_camera(kSize, kSize));
  }

  void execute() { screen_space_test::run_effects(device(), queue(), m_, depth_.view.get()); }

  // Reads only the red channel of an AO target, one float per pixel.
  std::vector<float> read(const SsaoTexture& t) {
    return read_red(*ctx_->cache, queue(), t.view.get(), kSize, kSize);
  }

  ScreenSpaceEffectsManager m_;
  screen_space_test::DepthAttachment depth_;
};

// Test parameter: name becomes the test-name suffix, and value is passed unchanged to
// set_ssao_technique.
struct Technique {
  const char* name;
  uint32_t value;
};

class AoTechniqueTest : public AoTest, public ::testing::WithParamInterface<Technique> {};

TEST_P(AoTechniqueTest, BackgroundIsOneOpenFloorIsLightAndTheFloorDarkensNearTheWall) {
  std::vector<float> gap;
  // gap is filled per pixel and read below as a floor pixel's distance from the wall. Pixels with
  // a negative gap match no branch and are not counted.
  const GBufferContents scene = screen_space_test::floor_and_wall(kSize, kSize, &gap);
  load(scene);
  set_ssao_technique(m_, queue(), GetParam().value);
  execute();
  const std::vector<float> raw = read(m_.ssao->targets.raw);
  double near_sum = 0, far_sum = 0;
  int near_count = 0, far_count = 0, background = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Depth 0 marks background, where the AO must be exactly 1.
    if (scene.depth[i] == 0.0f) {
      ASSERT_EQ(raw[i], 1.0f) << "background pixel " << i;
      ++background;
    } else if (gap[i] > 1.5f && scene.depth[i] < 6.0f) {
      // Floor farther than 1.5 from the wall and nearer than depth 6 is open floor and must be
      // almost unoccluded.
      EXPECT_GE(raw[i], 0.95f) << "open floor pixel " << i;
      far_sum += raw[i];
      ++far_count;
    } else if (gap[i] >= 0.0f && gap[i] < 0.25f && scene.depth[i] < 6.0f) {
      // Floor within 0.25 of the wall has no per-pixel bound; only its mean is compared.
      near_sum += raw[i];
      ++near_count;
    }
  }
  // Each of the three sets must be non-empty, otherwise the means below would divide by zero.
  ASSERT_GT(background, 0);
  ASSERT_GT(far_count, 0);
  ASSERT_GT(near_count, 0);
  // The near mean must sit at least 0.05 below the far mean; for example, a far mean of 0.98 needs
  // a near mean under 0.93.
  EXPECT_LT(near_sum / near_count, far_sum / far_count - 0.05) << "near the wall against the open floor";
}

TEST_P(AoTechniqueTest, APlaneFacingTheCameraIsUnoccluded) {
  load(screen_space_test::facing_plane(kSize, kSize, 3.0f));
  set_ssao_technique(m_, queue(), GetParam().value);
  execute();
  // Nothing lies in front of a plane facing the camera at depth 3, so with either technique no
  // pixel may fall below 0.95.
  for (float ao : read(m_.ssao->targets.raw)) ASSERT_GE(ao, 0.95f);
}

// Runs each parametrised test once for technique 0, named ssao, and once for technique 1, named
// gtao. The lambda turns the name into the suffix.
INSTANTIATE_TEST_SUITE_P(Techniques, AoTechniqueTest,
                         ::testing::Values(Technique{"ssao", 0}, Technique{"gtao", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AoTest, SsaoWithoutSamplesIsOneEverywhere) {
  load(screen_space_test::floor_and_wall(kSize, kSize));
  // Zero directions is accepted and stores num_samples 0, whereas set_ssao_samples(0) clamps to 1.
  // With no samples, every pixel must be exactly 1.
  ASSERT_TRUE(set_ssao_directions(m_, queue(), 0));
  EXPECT_EQ(m_.ssao->settings.num_samples, 0u);
  execute();
  for (float ao : read(m_.ssao->targets.raw)) ASSERT_EQ(ao, 1.0f);
}

TEST_F(AoTest, WithoutTemporalTheResolvedAoIsTheSourceBitForBit) {
  load(screen_space_test::floor_and_wall(kSize, kSize));
  // With temporal off, the resolved target must equal whichever image feeds it (blurred with blur
  // on, raw otherwise), and history never becomes valid.
  set_ssao_temporal_enabled(m_, false);
  for (bool blur : {true, false}) {
    set_ssao_blur_enabled(m_, blur);
    execute();
    const auto source = read(blur ? m_.ssao->targets.blurred : m_.ssao->targets.raw);
    EXPECT_EQ(read(m_.ssao->targets.resolved), source) << "blur " << blur;
    EXPECT_FALSE(m_.ssao->history_valid);
  }
  // The blur changes the image near the wall.
  EXPECT_NE(read(m_.ssao->targets.blurred), read(m_.ssao->targets.raw));
}

TEST_F(AoTest, TemporalStageSeedsTheHistoryThenBlends) {
  load(screen_space_test::floor_and_wall(kSize, kSize));
  // Alpha 0 makes the resolve take only the current frame, so resolved and history can be compared
  // bit for bit with the blurred image.
  set_ssao_temporal_alpha(m_, queue(), 0.0f);
  execute();
  ASSERT_TRUE(m_.ssao->history_valid);
  const auto blurred = read(m_.ssao->targets.blurred);
  EXPECT_EQ(read(m_.ssao->targets.resolved), blurred);
  EXPECT_EQ(read(m_.ssao->targets.history), blurred);
  // Second run without a camera upload: the temporal pass runs, and alpha 0
  // keeps exactly the current value (the noise moved with the frame index).
  execute();
  const auto current = read(m_.ssao->targets.blurred);
  EXPECT_NE(current, blurred);
  EXPECT_EQ(read(m_.ssao->targets.resolved), current);
  EXPECT_EQ(read(m_.ssao->targets.history), current);
  // A camera upload drops the history again.
  update_effect_cameras(m_, queue(), screen_space_test::test_camera(kSize, kSize));
  EXPECT_FALSE(m_.ssao->history_valid);
}

TEST_F(AoTest, SettersClampTheirArguments) {
  SsaoRenderer& r = *m_.ssao;
  // A negative radius and a NaN intensity both clamp to 0, while an in-range bias is kept as
  // given.
  set_ssao_radius(m_, queue(), -3.0f);
  EXPECT_EQ(r.settings.radius, 0.0f);
  set_ssao_intensity(m_, queue(), NAN);
  EXPECT_EQ(r.settings.intensity, 0.0f);
  set_ssao_bias(m_, queue(), 0.125f);
  EXPECT_EQ(r.settings.bias, 0.125f);
  // set_ssao_samples raises 0 to 1, while set_ssao_directions stores its count unchanged.
  ASSERT_TRUE(set_ssao_samples(m_, queue(), 0));
  EXPECT_EQ(r.settings.num_samples, 1u);
  ASSERT_TRUE(set_ssao_directions(m_, queue(), 5));
  EXPECT_EQ(r.settings.num_samples, 5u);
  // Temporal alpha and the composite multiplier are both clamped to [0, 1].
  set_ssao_temporal_alpha(m_, queue(), 1.5f);
  EXPECT_EQ(r.temporal_alpha, 1.0f);
  set_ssao_composite_multiplier(m_, queue(), 2.0f);
  EXPECT_EQ(r.composite_multiplier, 1.0f);
  set_ssao_composite_multiplier(m_, queue(), -1.0f);
  EXPECT_EQ(r.composite_multiplier, 0.0f);

  // Technique 7 clamps to 1 and drops history because the value changed. Setting 1 again, or
  // leaving the temporal switch unchanged, keeps history valid; switching back to 0 drops it.
  r.history_valid = true;
  set_ssao_technique(m_, queue(), 7);
  EXPECT_EQ(r.settings.technique, 1u);
  EXPECT_FALSE(r.history_valid);
  r.history_valid = true;
  set_ssao_technique(m_, queue(), 1);
  EXPECT_TRUE(r.history_valid);
  set_ssao_temporal_enabled(m_, true);  // unchanged value
  EXPECT_TRUE(r.history_valid);
  set_ssao_technique(m_, queue(), 0);
  EXPECT_FALSE(r.history_valid);
}

TEST_F(AoTest, CompositeAppliesTheMultiplier) {
  const GBufferContents scene = screen_space_test::floor_and_wall(kSize, kSize);
  load(scene);
  // Captured after the G-buffer fill, before any execute, as the reference for the composite.
  const auto material = read_texels(*ctx_->cache, queue(), m_.gbuffer.material_view.get(), kSize, kSize);
  // Multiplier -1 clamps to 0, which must leave the material unchanged bit for bit.
  set_ssao_composite_multiplier(m_, queue(), -1.0f);
  execute();
  EXPECT_EQ(read_texels(*ctx_->cache, queue(), m_.ssao->targets.composited.view.get(), kSize, kSize), material);

  set_ssao_composite_multiplier(m_, queue(), 1.0f);
  execute();
  const auto ao = read(m_.ssao->targets.resolved);
  const auto composited = read_texels(*ctx_->cache, queue(), m_.ssao->targets.composited.view.get(), kSize, kSize);
  for (size_t i = 0; i < ao.size(); ++i) {
    // RGB must equal material times resolved AO within half an 8-bit step (plus epsilon) to allow
    // for Rgba8 rounding. Alpha passes through unchanged.
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(composited[i][c], material[i][c] * ao[i], 0.5f / 255.0f + 1e-6f);
    ASSERT_EQ(composited[i][3], material[i][3]);
  }
}

}  // namespace
}  // namespace mervane::screen_space
