// Scene frames on the device: a GPU error of a frame is the frame's error,
// and a refused sample count leaves the Scene as it was.
#include <gtest/gtest.h>

#include "scene_fixture.hpp"
#include "gpu/device.hpp"
#include "scene/cloud_shadows.hpp"
#include "scene/scene.hpp"

namespace mervane {
namespace {

class SceneGpuTest : public scene_test::SceneOnDevice {};

TEST_F(SceneGpuTest, ValidationErrorOfAFrameIsReturnedNotReported) {
  ASSERT_TRUE(scene::render_frame(*s_, scene::Recorder::Rgba));
  // A texture group where the uniform group belongs: the draw is invalid.
  s_->globals_bind_group = s_->lut_bind_group.clone();
  const uint64_t errors = gpu::uncaptured_error_count();
  for (scene::Recorder r : {scene::Recorder::Rgba, scene::Recorder::Png}) {
    auto frame = scene::render_frame(*s_, r);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().rfind("Scene rendering failed: ", 0), 0u) << frame.error();
  }
  EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
}

TEST_F(SceneGpuTest, FailedCloudShadowStepGivesItsOwnMessage) {
  auto made = scene::CloudShadowRenderer::create(*s_->cache, scene::QualityLevel::Low);
  ASSERT_TRUE(made) << made.error().message;
  auto clouds = std::make_shared<scene::CloudShadowRenderer>(std::move(made).value());
  // The terrain's sampled-texture layout in place of the compute layout: the
  // step cannot make its bind group.
  clouds->layout = s_->terrain_pipeline.cloud_shadows_layout.clone();
  s_->slots.cloud_shadows = clouds;
  s_->flags.cloud_shadows_enabled = true;
  const uint64_t errors = gpu::uncaptured_error_count();
  for (scene::Recorder r : {scene::Recorder::Rgba, scene::Recorder::Png}) {
    auto frame = scene::render_frame(*s_, r);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().rfind("Cloud shadow generation failed: ", 0), 0u) << frame.error();
    EXPECT_GT(frame.error().size(), std::string("Cloud shadow generation failed: ").size());
  }
  EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
}

TEST_F(SceneGpuTest, RefusedSampleCountsChangeNothing) {
  const WGPUTexture color = s_->targets.color_texture.get();
  const WGPURenderPipeline pipeline = s_->terrain_pipeline.pipeline.get();
  for (uint32_t n : {0u, 3u, 16u}) {
    auto r = scene::set_msaa_samples(*s_, n);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unsupported MSAA sample count: " + std::to_string(n) + " (allowed: [1, 2, 4, 8])");
  }
  const std::vector<uint32_t> supported = scene::supported_sample_counts(*s_);
  for (uint32_t n : {2u, 8u}) {
    if (std::find(supported.begin(), supported.end(), n) != supported.end()) continue;
    ASSERT_FALSE(scene::set_msaa_samples(*s_, n));
  }
  EXPECT_EQ(s_->sample_count, 1u);
  EXPECT_EQ(s_->targets.color_texture.get(), color);
  EXPECT_EQ(s_->terrain_pipeline.pipeline.get(), pipeline);
  EXPECT_FALSE(s_->targets.depth_texture);
}

TEST_F(SceneGpuTest, LargeRgbaFrameLitOnlyBySoftLightIsTheClearColour) {
  auto made = scene::create_scene({.width = 1920, .height = 1080, .grid = 4});
  ASSERT_TRUE(made) << made.error().message;
  scene::Scene& s = **made;
  s.flags.soft_light_radius_enabled = true;  // terrain stays on: it plays no part in the test
  const auto clear_only = [](const std::vector<uint8_t>& px) {
    for (size_t i = 0; i < px.size(); i += 4)
      if (px[i] != 5 || px[i + 1] != 5 || px[i + 2] != 8 || px[i + 3] != 255) return false;
    return true;
  };
  auto rgba = scene::render_frame(s, scene::Recorder::Rgba);
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_TRUE(clear_only(*rgba));
  // The PNG recorder has no shortcut, and another effect switched on ends it.
  auto png = scene::render_frame(s, scene::Recorder::Png);
  ASSERT_TRUE(png) << png.error();
  EXPECT_FALSE(clear_only(*png));
  s.flags.bloom_enabled = true;
  auto lit = scene::render_frame(s, scene::Recorder::Rgba);
  ASSERT_TRUE(lit) << lit.error();
  EXPECT_EQ(*lit, *png);
}

}  // namespace
}  // namespace mervane
