// GPU paths of the tracers that the Python entries never take: a hybrid
// scene without a mesh (the process-wide placeholder buffer is bound) and
// AOV targets at full size.
#include <gtest/gtest.h>

#include "path_tracing/aov.hpp"
#include "path_tracing/compute.hpp"
#include "path_tracing/hybrid.hpp"
#include "../gpu/gpu_fixture.hpp"

namespace mervane::path_tracing {
namespace {

// Fixture on the shared GPU test base; frame builds uniforms for a w by h image with the camera at
// (0, 1, 5) looking down negative z, up along y, and aspect fixed at 1.
class TracerGpu : public gpu_test::GpuTest {
 protected:
  static Uniforms frame(uint32_t w, uint32_t h) {
    Uniforms u;
    u.width = w;
    u.height = h;
    u.cam_origin = {0, 1, 5};
    u.cam_fov_y = 0.8f;
    u.cam_right = {1, 0, 0};
    u.cam_up = {0, 1, 0};
    u.cam_forward = {0, 0, -1};
    u.cam_aspect = 1.0f;
    return u;
  }
};

// With an empty HybridScene each 9x7 RGBA8 image (252 bytes) must have RGB 255, 0, 255 at every
// pixel; alpha is not checked.
TEST_F(TracerGpu, HybridSceneWithoutMeshMissesEverywhere) {
  HybridScene scene;
  HybridRenderParams params{.scene = &scene, .width = 9, .height = 7, .base = frame(9, 7)};
  for (int run = 0; run < 2; ++run) {  // the second run reuses the placeholder buffer
    auto img = render_hybrid_gpu(*ctx_, params);
    ASSERT_TRUE(img.ok()) << img.error();
    ASSERT_EQ(img->size(), 9u * 7u * 4u);
    for (size_t i = 0; i < img->size(); i += 4) {
      EXPECT_EQ((*img)[i], 255);
      EXPECT_EQ((*img)[i + 1], 0);
      EXPECT_EQ((*img)[i + 2], 255);
    }
    // Rendering must not store GPU resources in the scene, on the first run or the second.
    EXPECT_FALSE(scene.gpu.has_value());
  }
}

TEST_F(TracerGpu, WrittenAovsDoNotChangeTheImage) {
  const SphereMat sphere{.center = {0, 1, 0}, .radius = 1.0f};
  Uniforms u = frame(16, 16);
  auto plain = trace_spheres_gpu(*ctx_, u, std::span(&sphere, 1), 16, 16);
  // Sets the low seven AOV flag bits; the colour bytes must stay identical to the run without
  // them.
  u.aov_flags = 0x7F;
  auto with_aovs = trace_spheres_gpu(*ctx_, u, std::span(&sphere, 1), 16, 16);
  ASSERT_TRUE(plain.ok()) << plain.error();
  ASSERT_TRUE(with_aovs.ok()) << with_aovs.error();
  EXPECT_EQ(*plain, *with_aovs);
}

TEST_F(TracerGpu, FailuresComeBackAsMessages) {
  // Past the size check of the entries: the texture is refused, nothing aborts.
  const uint32_t too_wide = gpu::device_limits(device()).maxTextureDimension2D + 1;
  auto spheres = trace_spheres_gpu(*ctx_, frame(too_wide, 2), {}, too_wide, 2);
  ASSERT_FALSE(spheres.ok());
  EXPECT_NE(spheres.error().find("pt-out-tex"), std::string::npos) << spheres.error();
  EXPECT_TRUE(image_size_problem(device(), too_wide, 2).has_value());
  // image_size_problem flags the over-wide image but accepts a square at the device limit.
  EXPECT_FALSE(image_size_problem(device(), too_wide - 1, too_wide - 1).has_value());

  HybridScene scene;
  HybridRenderParams params{.scene = &scene, .width = 2, .height = too_wide, .base = frame(2, too_wide)};
  auto hybrid = render_hybrid_gpu(*ctx_, params);
  ASSERT_FALSE(hybrid.ok());
  EXPECT_NE(hybrid.error().find("hybrid-pt-out-tex"), std::string::npos) << hybrid.error();
}

TEST_F(TracerGpu, AovTargetsCarryTheirKindsAndMask) {
  // Depth is listed twice yet yields one texture, so two textures and a mask of 0x44, bits 2 and
  // 6.
  const AovKind kinds[] = {AovKind::Depth, AovKind::Visibility, AovKind::Depth};
  auto targets = create_aov_targets(ctx_->device.get(), 4, 3, kinds);
  ASSERT_TRUE(targets.ok()) << targets.error().message;
  EXPECT_EQ(targets->textures.size(), 2u);
  EXPECT_EQ(targets->mask, (1u << 2) | (1u << 6));
  EXPECT_EQ(wgpuTextureGetFormat(targets->textures.at(AovKind::Depth).get()), WGPUTextureFormat_R32Float);
  EXPECT_EQ(wgpuTextureGetWidth(targets->textures.at(AovKind::Visibility).get()), 4u);
}

}  // namespace
}  // namespace mervane::path_tracing
