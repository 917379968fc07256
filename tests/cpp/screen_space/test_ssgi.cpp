/*
 * Checks the screen-space global-illumination effect on a 64x64 screen, plus its working-size
 * helper. SsgiTest creates a manager with SSGI enabled, and load prepares a frame. load fills the
 * G-buffer, turns each linear depth into the test camera's depth-buffer value for the depth
 * attachment, and uploads the camera. Tests read the hit, radiance, composited and scene-history
 * textures back at each texture's own size. They check zero-step shading against a one-colour
 * environment, setter clamping, half-resolution sizing and compositing, the alternating
 * scene-history slots, and colour bleeding from a wall.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::screen_space {
namespace {

using screen_space_test::GBufferContents;
using screen_space_test::Texel;

constexpr uint32_t kSize = 64;

class SsgiTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    make(kSize, kSize);
  }

  // Replaces m_ so a test can switch to another size. ASSERT inside this void helper only returns
  // from the helper.
  void make(uint32_t w, uint32_t h) {
    auto m = create_screen_space_effects_manager(*ctx_->cache, w, h);
    ASSERT_TRUE(m);
    m_ = std::move(m).value();
    ASSERT_TRUE(enable_effect(m_, *ctx_->cache, ScreenSpaceEffect::SSGI));
  }

  // Fills the G-buffer and a depth attachment of the same scene (the
  // attachment holds the test camera's depth-buffer values) and uploads the camera.
  void load(const GBufferContents& c) {
    screen_space_test::fill_gbuffer(*ctx_->cache, queue(), m_.gbuffer, c);
    const CameraParams camera = screen_space_test::test_camera(c.width, c.height);
    // Background pixels (depth 0) keep 1.0, the cleared value.
    std::vector<float> ndc(c.depth.size(), 1.0f);
    // Each value is b / depth - a, so with a = -0.1 and b = 0.1 a depth of 2 gives 0.05 + 0.1 =
    // 0.15.
    const float a = at(camera.proj_matrix, 2, 2), b = at(camera.proj_matrix, 2, 3);
    for (size_t i = 0; i < ndc.size(); ++i)
      if (c.depth[i] > 0.0f) ndc[i] = b / c.depth[i] - a;
    depth_ = screen_space_test::make_depth(*ctx_->cache, queue(), c.width, c.height, ndc);
    update_effect_cameras(m_, queue(), camera);
  }

  void execute() { screen_space_test::run_effects(device(), queue(), m_, depth_.view.get()); }

  // Reads at the texture's own size, so half-resolution working textures come back smaller.
  std::vector<Texel> read(const ScreenTexture& t) {
    return screen_space_test::read_texels(*ctx_->cache, queue(), t.view.get(), wgpuTextureGetWidth(t.texture.get()),
                                          wgpuTextureGetHeight(t.texture.get()));
  }

  // Replaces the placeholder environment with a cube of one colour.
  void set_environment(const std::array<uint8_t, 4>& rgba) {
    // A cube of six layers, one texel each, every layer filled by its own write of 4 RGBA bytes.
    auto cube = gpu::create_texture(device(), {.label = "test-env", .depth_or_layers = 6,
                                               .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    ASSERT_TRUE(cube);
    for (uint32_t layer = 0; layer < 6; ++layer) {
      WGPUTexelCopyTextureInfo dst{};
      dst.texture = cube->get();
      dst.origin = {0, 0, layer};
      dst.aspect = WGPUTextureAspect_All;
      WGPUTexelCopyBufferLayout layout{};
      // One row holding one RGBA8 texel is 4 bytes.
      layout.bytesPerRow = 4;
      layout.rowsPerImage = 1;
      const WGPUExtent3D extent{1, 1, 1};
      gpu::write_texture(queue(), &dst, rgba.data(), 4, &layout, &extent);
    }
    auto view = gpu::create_view(cube->get(), "test-env", {.dimension = WGPUTextureViewDimension_Cube});
    ASSERT_TRUE(view);
    m_.ssgi->env_cube = ScreenTexture{std::move(cube).value(), std::move(view).value()};
  }

  ScreenSpaceEffectsManager m_;
  screen_space_test::DepthAttachment depth_;
};

TEST_F(SsgiTest, RightAfterEnablingNothingIsTracedAndTheShadeIsZero) {
  load(screen_space_test::floor_and_wall(kSize, kSize));
  execute();  // the settings buffer still holds zeros: zero steps
  // No hit is recorded, and the radiance is black with alpha 1.
  for (const Texel& t : read(m_.ssgi->hit)) ASSERT_EQ(t, (Texel{0, 0, 0, 0}));
  for (const Texel& t : read(m_.ssgi->radiance)) ASSERT_EQ(t, (Texel{0, 0, 0, 1}));
}

TEST_F(SsgiTest, ZeroStepsShadeTheEnvironmentTimesAlbedoUnscaled) {
  set_environment({255, 128, 0, 255});
  load(screen_space_test::floor_and_wall(kSize, kSize));
  ASSERT_TRUE(set_ssgi_steps(m_, queue(), 0));  // intensity stays 0.5 and must not apply
  execute();
  // Green byte 128 as a unorm value, about 0.502. Red is 1 and blue is 0.
  const float g = 128.0f / 255.0f;
  for (const Texel& t : read(m_.ssgi->hit)) ASSERT_EQ(t, (Texel{0, 0, 0, 0}));
  for (const Texel& t : read(m_.ssgi->radiance)) {  // material (0.8, 0.6, 0.4) in Rgba8Unorm
    // Radiance is albedo times environment per channel: 0.8 * 1, 0.6 * 0.502 (about 0.301), and
    // 0.4 * 0, which must be exactly 0.
    ASSERT_NEAR(t[0], 0.8f, 0.01f);
    ASSERT_NEAR(t[1], 0.6f * g, 0.01f);
    ASSERT_NEAR(t[2], 0.0f, 1e-6f);
  }
}

TEST_F(SsgiTest, SettersClampAndUploadAndANegativeRadiusTracesNothing) {
  struct Case {
    const char* name;
    // Each case pairs a setter call with a pointer to the SsgiSettings field it must write.
    void (*set)(ScreenSpaceEffectsManager&, WGPUQueue);
    float SsgiSettings::*field;
    float expected;
  };
  // A negative or NaN radius clamps to 0 and alpha to [0, 1], while zero or NaN upsample sigmas
  // clamp to 1e-4 rather than 0.
  const Case cases[] = {
      {"radius -3", [](auto& m, auto q) { set_ssgi_radius(m, q, -3.0f); }, &SsgiSettings::radius, 0.0f},
      {"radius NaN", [](auto& m, auto q) { set_ssgi_radius(m, q, NAN); }, &SsgiSettings::radius, 0.0f},
      {"alpha 2.5", [](auto& m, auto q) { set_ssgi_temporal_alpha(m, q, 2.5f); }, &SsgiSettings::temporal_alpha, 1.0f},
      {"alpha -1", [](auto& m, auto q) { set_ssgi_temporal_alpha(m, q, -1.0f); }, &SsgiSettings::temporal_alpha, 0.0f},
      {"depth sigma 0", [](auto& m, auto q) { set_ssgi_upsample_sigma_depth(m, q, 0.0f); },
       &SsgiSettings::upsample_depth_sigma, 1e-4f},
      {"normal sigma NaN", [](auto& m, auto q) { set_ssgi_upsample_sigma_normal(m, q, NAN); },
       &SsgiSettings::upsample_normal_sigma, 1e-4f},
  };
  for (const Case& c : cases) {
    c.set(m_, queue());
    EXPECT_EQ(m_.ssgi->settings.*c.field, c.expected) << c.name;
  }
  // Set again after the loop; the clamped radius of 0 must produce no hits at all.
  set_ssgi_radius(m_, queue(), -3.0f);
  load(screen_space_test::floor_and_wall(kSize, kSize));
  execute();  // 16 steps but no radius
  for (const Texel& t : read(m_.ssgi->hit)) ASSERT_EQ(t, (Texel{0, 0, 0, 0}));
}

TEST(SsgiWorkingSize, HalfResolutionHalvesWithAFloorOfOne) {
  struct Case {
    uint32_t w, h;
    bool half;
    std::array<uint32_t, 2> expected;
  };
  // Each side halves with a floor of 1, so 5x3 becomes 2x1 and 1x1 stays 1x1. Without half
  // resolution the size is unchanged.
  const Case cases[] = {{5, 3, true, {2, 1}}, {1, 1, true, {1, 1}}, {5, 3, false, {5, 3}}, {64, 48, true, {32, 24}}};
  for (const Case& c : cases) EXPECT_EQ(ssgi_working_size(c.w, c.h, c.half), c.expected) << c.w << "x" << c.h;
}

TEST_F(SsgiTest, HalfResolutionRecreatesOnlyTheWorkingTextures) {
  make(5, 3);
  set_ssgi_half_res(m_, device(), queue(), true);
  EXPECT_TRUE(m_.ssgi->half_res);
  EXPECT_EQ(m_.ssgi->settings.use_half_res, 1u);
  // Only the working textures shrink to 2x1; upscaled stays 5x3, and inv_resolution keeps the
  // full-size 1/5.
  EXPECT_EQ(wgpuTextureGetWidth(m_.ssgi->filtered.texture.get()), 2u);
  EXPECT_EQ(wgpuTextureGetHeight(m_.ssgi->hit.texture.get()), 1u);
  EXPECT_EQ(wgpuTextureGetWidth(m_.ssgi->upscaled.texture.get()), 5u);
  EXPECT_FLOAT_EQ(m_.ssgi->settings.inv_resolution[0], 1.0f / 5.0f);
  load(screen_space_test::facing_plane(5, 3, 2.0f));
  ASSERT_TRUE(set_ssgi_steps(m_, queue(), 8));
  // Two frames, so the second runs with the scene history from the first at this odd size.
  execute();
  execute();
}

TEST_F(SsgiTest, AtHalfResolutionTheCompositeAddsTheUpsampledImage) {
  // Red left half, green right half, a white environment and no tracing: the
  // half-size shade reads the albedo at twice its coordinate, and the
  // composite must add the full-size upsample, not the half-size image.
  set_environment({255, 255, 255, 255});
  GBufferContents scene = screen_space_test::facing_plane(kSize, kSize, 2.0f);
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x)
      scene.material[size_t(y) * kSize + x] = x < kSize / 2 ? Texel{1, 0, 0, 1} : Texel{0, 1, 0, 1};
  load(scene);
  set_ssgi_half_res(m_, device(), queue(), true);
  ASSERT_TRUE(set_ssgi_steps(m_, queue(), 0));
  set_ssgi_temporal_enabled(m_, queue(), false);
  execute();
  const std::vector<Texel> out = read(m_.ssgi->composited);
  // Skips a two-pixel border and columns within 6 of the split at 32, where the upsample blends
  // the halves.
  for (uint32_t y = 2; y < kSize - 2; ++y) {
    for (uint32_t x = 2; x < kSize - 2; ++x) {
      if (x + 6 > kSize / 2 && x < kSize / 2 + 6) continue;  // the blurred border between the halves
      const size_t i = size_t(y) * kSize + x;
      // Every other pixel must come back exactly as its own albedo under the white environment.
      ASSERT_EQ(out[i], scene.material[i]) << "pixel " << x << "," << y;
    }
  }
}

TEST_F(SsgiTest, SceneHistorySamplesMaterialThenSlotZeroThenSlotOne) {
  // One colour per frame over the whole scene; the placeholder environment
  // is black, so every lit texel of the shade output shows the colour that
  // its hit sampled: this frame's, then the first frame's, then the second's.
  GBufferContents scene = screen_space_test::floor_and_wall(kSize, kSize);
  const Texel colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  struct Expect {
    bool valid_before;
    uint32_t index_after;
    int sampled;  // index into colours
  };
  // Per frame: validity before executing, the slot written, and the colour the hits sample. Frame
  // 0 samples its own material. Frame 1 reads slot 0 (red) and writes slot 1. Frame 2 reads slot 1
  // (green) and writes slot 0.
  const Expect expect[] = {{false, 0, 0}, {true, 1, 0}, {true, 0, 1}};
  set_ssgi_radius(m_, queue(), 2.0f);
  ASSERT_TRUE(set_ssgi_steps(m_, queue(), 24));
  for (int frame = 0; frame < 3; ++frame) {
    scene.material.assign(scene.material.size(), colours[frame]);
    load(scene);
    EXPECT_EQ(m_.ssgi->scene_history_valid, expect[frame].valid_before) << "frame " << frame;
    execute();
    EXPECT_EQ(m_.ssgi->scene_history_index, expect[frame].index_after) << "frame " << frame;
    // The slot just written holds this frame's colour; texel 0 is enough because the colour is
    // uniform.
    EXPECT_EQ(read(m_.ssgi->scene_history[expect[frame].index_after])[0], colours[frame]) << "frame " << frame;
    int lit = 0;
    for (const Texel& t : read(m_.ssgi->radiance)) {
      // Black texels had no lit hit and are skipped. For the rest, each channel must be non-zero
      // exactly where the sampled colour's channel is.
      if (t[0] + t[1] + t[2] == 0.0f) continue;
      ++lit;
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(t[ch] > 0.0f, colours[expect[frame].sampled][ch] > 0.0f) << "frame " << frame << " channel " << ch;
    }
    EXPECT_GT(lit, 0) << "frame " << frame;
  }
  // The seed resets the slots to index 0 with no valid history and sets frame_index.
  ASSERT_TRUE(set_gi_seed(m_, device(), queue(), 7));
  EXPECT_FALSE(m_.ssgi->scene_history_valid);
  EXPECT_EQ(m_.ssgi->scene_history_index, 0u);
  EXPECT_EQ(m_.ssgi->settings.frame_index, 7u);
}

TEST_F(SsgiTest, ALitWallBleedsOntoTheFloorNearItAndNotFarAway) {
  std::vector<float> gap;
  GBufferContents scene = screen_space_test::floor_and_wall(kSize, kSize, &gap);
  for (size_t i = 0; i < scene.material.size(); ++i)
    scene.material[i] = gap[i] >= 0.0f ? Texel{1, 1, 1, 1} : Texel{1, 0, 0, 1};  // white floor, red wall
  load(scene);
  set_ssgi_radius(m_, queue(), 2.0f);
  ASSERT_TRUE(set_ssgi_steps(m_, queue(), 24));
  set_ssgi_temporal_enabled(m_, queue(), false);
  double near_bleed = 0, far_bleed = 0;
  int near_count = 0, far_count = 0;
  for (uint32_t frame = 0; frame < 4; ++frame) {
    // Four frames, each uploading its own counter value, gather more rays per pixel. Temporal is
    // off, so frames do not blend.
    m_.ssgi->frame_counter = frame;  // a new ray per pixel and frame
    upload_ssgi_settings(*m_.ssgi, queue());
    execute();
    const std::vector<Texel> gi = read(m_.ssgi->radiance);
    for (size_t i = 0; i < gi.size(); ++i) {
      // Wall pixels (negative gap) and floor beyond depth 6 are skipped.
      if (gap[i] < 0.0f || scene.depth[i] > 6.0f) continue;
      const double bleed = gi[i][0] - gi[i][1];  // red minus green: light from the wall
      // Floor within 0.4 of the wall counts as near and beyond 2.5 as far; the band between is
      // ignored.
      if (gap[i] < 0.4f) {
        near_bleed += bleed;
        ++near_count;
      } else if (gap[i] > 2.5f) {
        far_bleed += bleed;
        ++far_count;
      }
    }
  }
  ASSERT_GT(near_count, 0);
  ASSERT_GT(far_count, 0);
  // Late steps read the coarsest pyramid levels, which let some rays from far
  // away end on the wall too; near the wall many more do.
  const double near = near_bleed / near_count, far = far_bleed / far_count;
  // The near mean must exceed 0.2, and the far mean must stay below near / 1.5; for example, a
  // near mean of 0.3 allows a far mean under 0.2.
  EXPECT_GT(near, 0.2);
  EXPECT_LT(far, near / 1.5) << "near " << near;
}

}  // namespace
}  // namespace mervane::screen_space
