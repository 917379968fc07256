// The light, area-light and transparency renderers on the device: each is
// built with valid modules and pipelines, and a GPU error while a feature is
// built becomes its setup error instead of reaching the device's report.
#include <gtest/gtest.h>

#include "scene_fixture.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "scene/dual_source_oit.hpp"
#include "scene/feature_setup.hpp"
#include "scene/ltc_area_lights.hpp"
#include "scene/point_spot_lights.hpp"
#include "scene/soft_light_radius.hpp"

namespace mervane {
namespace {

class SceneLightsGpuTest : public scene_test::SceneOnDevice {};

TEST_F(SceneLightsGpuTest, EveryRendererBuildsWithoutGpuErrors) {
  const uint64_t errors = gpu::uncaptured_error_count();
  scene::Scene& s = *s_;
  auto point = scene::build_feature<scene::PointSpotLightRenderer>(
      s, "Point/spot lights", [&] { return scene::PointSpotLightRenderer::create(*s.cache, 0); });
  ASSERT_TRUE(point) << point.error();
  EXPECT_TRUE((*point)->deferred_pipeline && (*point)->forward_pipeline && (*point)->shadow_pipeline);
  auto soft = scene::build_feature<scene::SoftLightRadiusRenderer>(
      s, "Soft light radius", [&] { return scene::SoftLightRadiusRenderer::create(*s.cache); });
  ASSERT_TRUE(soft) << soft.error();
  EXPECT_TRUE((*soft)->multiple_lights_pipeline && (*soft)->shadows_pipeline);
  auto ltc = scene::build_feature<scene::LtcRectAreaLightRenderer>(
      s, "LTC rect area lights", [&] { return scene::LtcRectAreaLightRenderer::create(*s.cache, 16); });
  ASSERT_TRUE(ltc) << ltc.error();
  auto oit = scene::build_feature<scene::DualSourceOITRenderer>(s, "Dual-source OIT", [&] {
    return scene::DualSourceOITRenderer::create(*s.cache, s.adapter.get(), s.width, s.height,
                                                WGPUTextureFormat_RGBA8UnormSrgb);
  });
  ASSERT_TRUE(oit) << oit.error();
  EXPECT_TRUE((*oit)->compose_pipeline);
  EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
}

TEST_F(SceneLightsGpuTest, GpuErrorWhileBuildingIsTheSetupError) {
  const uint64_t errors = gpu::uncaptured_error_count();
  struct Nothing {};
  // Map-read buffers may only be copied into: this usage is invalid.
  WGPUBufferDescriptor invalid{};
  invalid.size = 16;
  invalid.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;
  auto made = scene::build_feature<Nothing>(*s_, "Soft light radius", [&]() -> gpu::Expected<Nothing> {
    wgpuBufferRelease(wgpuDeviceCreateBuffer(s_->device.get(), &invalid));
    return Nothing{};
  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().rfind("Soft light radius setup failed: ", 0), 0u) << made.error();
  EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
}

}  // namespace
}  // namespace mervane
