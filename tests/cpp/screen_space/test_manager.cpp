/*
 * Checks the screen-space effects manager's life cycle: creation of the G-buffer and depth
 * pyramid, size validation, enabling and disabling effects, per-frame recording, resize and the
 * frame index. A final test covers GPU timing on a device of its own. ManagerTest::make flags the
 * test and returns a default manager on failure. run_frame drives the pyramid and the enabled
 * effects against a cleared depth of the manager's current size, so it still fits after a resize.
 * Renderers are created on first enable and kept after disable, so their settings survive. Resize
 * rebuilds textures and size-derived settings, keeps user settings and drops temporal history.
 */
#include <gtest/gtest.h>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "gpu/queue_write.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::screen_space {
namespace {

using Effect = ScreenSpaceEffect;

class ManagerTest : public gpu_test::GpuTest {
 protected:
  // On failure the error text is attached to the failed expectation and an empty manager is
  // returned, so the test body still reaches its own checks.
  ScreenSpaceEffectsManager make(uint32_t w, uint32_t h) {
    auto m = create_screen_space_effects_manager(*ctx_->cache, w, h);
    EXPECT_TRUE(m) << (m ? "" : m.error().display());
    return m ? std::move(m).value() : ScreenSpaceEffectsManager{};
  }

  // Records the pyramid build over a cleared depth of the manager's size
  // and the effects, submits, and checks that no GPU error was raised.
  void run_frame(ScreenSpaceEffectsManager& m) {
    // The size is taken from the G-buffer config so that a frame after a resize gets a matching
    // depth attachment.
    const uint32_t w = m.gbuffer.config.width, h = m.gbuffer.config.height;
    auto depth = screen_space_test::make_depth(*ctx_->cache, queue(), w, h, std::vector<float>(w * h, 1.0f));
    screen_space_test::run_effects(device(), queue(), m, depth.view.get());
  }
};

TEST_F(ManagerTest, CreationMakesTheGBufferAndPyramidAndNoRenderer) {
  ScreenSpaceEffectsManager m = make(1280, 720);
  struct Case {
    const char* name;
    WGPUTexture texture;
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
  };
  // Every G-buffer texture is a render attachment and can be sampled; all but depth also carry
  // CopySrc usage.
  constexpr WGPUTextureUsage kBase = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding;
  const Case cases[] = {
      {"depth", m.gbuffer.depth.get(), WGPUTextureFormat_R32Float, kBase},
      {"normal", m.gbuffer.normal.get(), WGPUTextureFormat_RGBA16Float, kBase | WGPUTextureUsage_CopySrc},
      {"material", m.gbuffer.material.get(), WGPUTextureFormat_RGBA8Unorm, kBase | WGPUTextureUsage_CopySrc},
      {"velocity", m.gbuffer.velocity.get(), WGPUTextureFormat_RG16Float, kBase | WGPUTextureUsage_CopySrc},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wgpuTextureGetFormat(c.texture), c.format) << c.name;
    EXPECT_EQ(wgpuTextureGetUsage(c.texture), c.usage) << c.name;
    EXPECT_EQ(wgpuTextureGetWidth(c.texture), 1280u) << c.name;
    EXPECT_EQ(wgpuTextureGetHeight(c.texture), 720u) << c.name;
    EXPECT_EQ(wgpuTextureGetMipLevelCount(c.texture), 1u) << c.name;
    EXPECT_EQ(wgpuTextureGetSampleCount(c.texture), 1u) << c.name;
  }
  ASSERT_TRUE(m.hzb);
  // 1280x720 gives 11 pyramid levels, the same count as in the depth-pyramid pass table.
  EXPECT_EQ(wgpuTextureGetMipLevelCount(m.hzb->texture.get()), 11u);
  EXPECT_EQ(wgpuTextureGetFormat(m.hzb->texture.get()), WGPUTextureFormat_R32Float);
  // A new manager has nothing enabled and no SSAO renderer. The SSR defaults are 64 steps and
  // thickness 0.05, with the switch off.
  EXPECT_TRUE(m.enabled.empty());
  EXPECT_FALSE(m.ssao);
  EXPECT_EQ(m.ssr_max_steps, 64u);
  EXPECT_EQ(m.ssr_thickness, 0.05f);
  EXPECT_FALSE(m.ssr_enabled);
}

TEST_F(ManagerTest, SizesOutsideOneToTheDeviceLimitAreRefused) {
  // The valid range is 1 to the device's maxTextureDimension2D inclusive, and the expected message
  // embeds that limit and the requested size.
  const uint32_t limit = gpu::device_limits(device()).maxTextureDimension2D;
  const std::string range = "screen-space size must be between 1 and " + std::to_string(limit) + ", got ";
  struct Case {
    uint32_t w, h;
  };
  ScreenSpaceEffectsManager m = make(32, 16);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  // Each bad size is tried both at creation and as a resize of the working 32x16 manager. The
  // failed resize must leave the G-buffer and the SSAO renderer at the old width.
  for (const Case& c : {Case{0, 16}, Case{16, 0}, Case{limit + 1, 4}, Case{4, limit + 1}}) {
    const std::string expected = "Render error: " + range + std::to_string(c.w) + "x" + std::to_string(c.h);
    auto made = create_screen_space_effects_manager(*ctx_->cache, c.w, c.h);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().display(), expected);
    VoidResult resized = resize(m, *ctx_->cache, c.w, c.h);
    ASSERT_FALSE(resized);
    EXPECT_EQ(resized.error().display(), expected);
    EXPECT_EQ(m.gbuffer.config.width, 32u);
    EXPECT_EQ(m.ssao->width, 32u);
  }
}

TEST_F(ManagerTest, EnablingKeepsOrderAndReusesTheRenderer) {
  ScreenSpaceEffectsManager m = make(32, 32);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSGI));
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  // Effects stay in enable order, and enabling one already listed adds no duplicate.
  EXPECT_EQ(m.enabled, (std::vector<Effect>{Effect::SSGI, Effect::SSAO}));
  SsaoRenderer* first = m.ssao.get();
  // Set before the disable to show that re-enabling reuses the same renderer with this radius.
  set_ssao_radius(m, queue(), 2.0f);

  disable_effect(m, Effect::SSR);  // not listed: nothing changes
  disable_effect(m, Effect::SSAO);
  EXPECT_EQ(m.enabled, (std::vector<Effect>{Effect::SSGI}));
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  EXPECT_EQ(m.enabled, (std::vector<Effect>{Effect::SSGI, Effect::SSAO}));
  EXPECT_EQ(m.ssao.get(), first);
  EXPECT_EQ(m.ssao->settings.radius, 2.0f);
  run_frame(m);
}

TEST_F(ManagerTest, SsrRecordsOnlyWhileTheSwitchIsOn) {
  ScreenSpaceEffectsManager m = make(16, 16);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSR));
  run_frame(m);
  // ssr_enabled starts false, so even after a frame no stats readback is pending.
  EXPECT_FALSE(m.ssr->stats_pending);
  SsrStats stats;
  auto encoder = gpu::create_command_encoder(device(), "test");
  // Enabling SSR is not enough to record: ssr_enabled gates it. Both executions below share one
  // encoder that is submitted once.
  ASSERT_TRUE(execute_effects(m, device(), encoder->get(), &stats));
  EXPECT_FALSE(m.ssr->stats_pending);  // switch off: nothing recorded
  m.ssr_enabled = true;
  // With the switch on and a stats destination, stats_pending is set; the next run_frame, which
  // passes no destination, clears it.
  ASSERT_TRUE(execute_effects(m, device(), encoder->get(), &stats));
  EXPECT_TRUE(m.ssr->stats_pending);
  ASSERT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
  run_frame(m);  // without a destination: nothing pending
  EXPECT_FALSE(m.ssr->stats_pending);
}

TEST_F(ManagerTest, DisabledOrAbsentEffectsRecordNothing) {
  ScreenSpaceEffectsManager m = make(16, 16);
  // Camera upload, radius and seed setters all succeed with no renderer, and none of them creates
  // an SSAO renderer.
  update_effect_cameras(m, queue(), screen_space_test::test_camera(16, 16));
  set_ssao_radius(m, queue(), 3.0f);
  EXPECT_TRUE(set_gi_seed(m, device(), queue(), 5));
  EXPECT_FALSE(m.ssao);
  run_frame(m);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  disable_effect(m, Effect::SSAO);
  run_frame(m);
  // Frames run while SSAO was disabled must not advance its frame_index.
  EXPECT_EQ(m.ssao->settings.frame_index, 0u);
}

TEST_F(ManagerTest, ResizeRebuildsEveryTargetAndKeepsTheSettings) {
  ScreenSpaceEffectsManager m = make(64, 48);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  update_effect_cameras(m, queue(), screen_space_test::test_camera(64, 48));
  set_ssao_radius(m, queue(), 0.75f);
  set_ssao_technique(m, queue(), 1);
  set_ssao_temporal_alpha(m, queue(), 0.5f);
  set_ssao_composite_multiplier(m, queue(), 0.25f);
  set_ssao_blur_enabled(m, false);
  // Two frames make the temporal history valid, so the resize can be seen dropping it.
  run_frame(m);
  run_frame(m);
  ASSERT_TRUE(m.ssao->history_valid);
  SsaoRenderer* renderer = m.ssao.get();

  ASSERT_TRUE(resize(m, *ctx_->cache, 100, 70));
  EXPECT_EQ(m.gbuffer.config.width, 100u);
  EXPECT_EQ(wgpuTextureGetWidth(m.gbuffer.normal.get()), 100u);
  EXPECT_EQ(wgpuTextureGetHeight(m.gbuffer.velocity.get()), 70u);
  EXPECT_EQ(wgpuTextureGetWidth(m.hzb->texture.get()), 100u);
  // 100 has bit length 7, hence seven pyramid levels.
  EXPECT_EQ(m.hzb->mip_count, 7u);
  EXPECT_EQ(wgpuTextureGetMipLevelCount(m.hzb->texture.get()), 7u);
  ASSERT_EQ(m.ssao.get(), renderer);
  EXPECT_EQ(m.ssao->width, 100u);
  EXPECT_EQ(m.ssao->height, 70u);
  EXPECT_EQ(wgpuTextureGetWidth(m.ssao->targets.resolved.texture.get()), 100u);
  EXPECT_EQ(wgpuTextureGetHeight(m.ssao->targets.composited.texture.get()), 70u);
  EXPECT_FLOAT_EQ(m.ssao->settings.inv_resolution[0], 1.0f / 100.0f);
  // proj_scale follows the new height, 0.5 * 70 = 35, while the user settings set above are all
  // kept.
  EXPECT_FLOAT_EQ(m.ssao->settings.proj_scale, 0.5f * 70.0f);
  EXPECT_EQ(m.ssao->settings.radius, 0.75f);
  EXPECT_EQ(m.ssao->settings.technique, 1u);
  EXPECT_EQ(m.ssao->temporal_alpha, 0.5f);
  EXPECT_EQ(m.ssao->composite_multiplier, 0.25f);
  EXPECT_FALSE(m.ssao->blur_enabled);
  EXPECT_FALSE(m.ssao->history_valid);
  // A frame at the new size must run without a GPU error.
  run_frame(m);
}

TEST_F(ManagerTest, ResizeRebuildsSsgiAndSsrKeepingSettingsAndDroppingHistory) {
  ScreenSpaceEffectsManager m = make(32, 24);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSGI));
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSR));
  m.ssr_enabled = true;
  set_ssgi_radius(m, queue(), 2.5f);
  set_ssgi_half_res(m, device(), queue(), true);
  // Written straight into the settings to show that resize keeps it.
  m.ssr->settings.max_steps = 12;
  run_frame(m);
  ASSERT_TRUE(m.ssgi->scene_history_valid);

  ASSERT_TRUE(resize(m, *ctx_->cache, 40, 30));
  EXPECT_EQ(m.ssgi->full_width, 40u);
  EXPECT_EQ(wgpuTextureGetWidth(m.ssgi->scene_history[1].texture.get()), 40u);
  EXPECT_EQ(wgpuTextureGetHeight(m.ssgi->composited.texture.get()), 30u);
  // Half resolution survives the resize: the working hit texture is 40 / 2 = 20 wide, while the
  // composite and scene history are full size.
  EXPECT_EQ(wgpuTextureGetWidth(m.ssgi->hit.texture.get()), 20u);  // still half resolution
  EXPECT_FALSE(m.ssgi->scene_history_valid);
  EXPECT_EQ(m.ssgi->settings.radius, 2.5f);
  EXPECT_FLOAT_EQ(m.ssgi->settings.inv_resolution[0], 1.0f / 40.0f);
  EXPECT_EQ(wgpuTextureGetWidth(m.ssr->history.texture.get()), 40u);
  EXPECT_FLOAT_EQ(m.ssr->settings.inv_resolution[1], 1.0f / 30.0f);
  EXPECT_EQ(m.ssr->settings.max_steps, 12u);
  // The scene-history copy and every full-size pass fit the new G-buffer.
  run_frame(m);
  // The second frame runs with the scene history valid after the first frame at the new size.
  run_frame(m);
}

TEST_F(ManagerTest, FrameIndexCountsExecutionsAndTheSeedOverwritesIt) {
  ScreenSpaceEffectsManager m = make(16, 16);
  ASSERT_TRUE(enable_effect(m, *ctx_->cache, Effect::SSAO));
  for (int i = 0; i < 3; ++i) run_frame(m);
  // Each execution adds one to frame_index, so three frames give 3.
  EXPECT_EQ(m.ssao->settings.frame_index, 3u);
  m.ssao->history_valid = true;
  // The seed overwrites frame_index and invalidates history, and the next frame counts on from it,
  // 40 then 41.
  ASSERT_TRUE(set_gi_seed(m, device(), queue(), 40));
  EXPECT_EQ(m.ssao->settings.frame_index, 40u);
  EXPECT_FALSE(m.ssao->history_valid);
  run_frame(m);
  EXPECT_EQ(m.ssao->settings.frame_index, 41u);
}

// A host with a device of its own and encoder timestamps (as the viewer has),
// its own pipeline cache beside it.
TEST(ManagerTiming, AoRunsInsideItsTimingScope) {
  // Uses the Vulkan backend and skips when no adapter offers it.
  gpu::Instance instance = gpu::create_instance(WGPUInstanceBackend_Vulkan);
  auto adapter = gpu::request_adapter(instance.get(), WGPUPowerPreference_LowPower);
  if (!adapter) GTEST_SKIP() << "no Vulkan adapter";
  // Requires both the standard timestamp feature and the native in-encoder one; if either is
  // missing, the test skips.
  const WGPUFeatureName features[] = {WGPUFeatureName_TimestampQuery,
                                      static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders)};
  for (WGPUFeatureName f : features)
    if (!gpu::adapter_has_feature(adapter->get(), f)) GTEST_SKIP() << "adapter without encoder timestamps";
  auto device = gpu::request_device(adapter->get(), {.label = "ssfx-timing-device", .features = features});
  ASSERT_TRUE(device) << device.error().message;
  gpu::Queue queue = gpu::device_queue(device->get());
  // The pipeline cache is built on a clone of this device, not the fixture's.
  gpu::PipelineCache cache(device->clone());

  auto timer = GpuTimingManager::create(device->get(), queue.get(), {.enable_timestamps = true});
  ASSERT_TRUE(timer);
  ASSERT_TRUE((*timer)->timestamps_enabled());
  auto m = create_screen_space_effects_manager(cache, 32, 32);
  ASSERT_TRUE(m);
  ASSERT_TRUE(enable_effect(*m, cache, Effect::SSAO));
  auto encoder = gpu::create_command_encoder(device->get(), "test");
  // No SSR stats destination, with the timer passed last so the effect's passes are timed.
  ASSERT_TRUE(execute_effects(*m, device->get(), encoder->get(), nullptr, timer->get()));
  (*timer)->resolve_queries(encoder->get());
  ASSERT_TRUE(gpu::submit(device->get(), queue.get(), std::move(encoder).value()));
  auto results = (*timer)->read_gpu_timings();
  ASSERT_TRUE(results);
  // With SSAO as the only enabled effect, exactly one timing scope comes back, named p5.ssao, with
  // a non-negative time.
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].name, "p5.ssao");
  EXPECT_GE((*results)[0].gpu_time_ms, 0.0f);
}

}  // namespace
}  // namespace mervane::screen_space
