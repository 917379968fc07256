/*
 * Tests `create_runtime_geom_bind_group` on a headless viewer. Without a camera buffer it creates
 * nothing. Given a camera buffer, it supplies a default 1x1 sRGB albedo texture plus view and
 * sampler when none exist, keeps a texture already present, and builds the bind group only when a
 * layout exists. Once built, the bind group is not rebuilt on later calls.
 */
#include <gtest/gtest.h>

#include "headless_viewer.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {
namespace {

using test::headless_viewer;

// Sets up the prerequisites the function needs: a 256-byte uniform camera buffer, and a layout
// with the camera uniform at binding 0 (vertex), a float texture at 1 and a filtering sampler at 2
// (both fragment).
void add_camera_and_layout(Viewer& v) {
  v.gbuf_camera_buffer = gpu::create_buffer(v.device.get(), "test.camera", 256,
                                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)
                              .value();
  v.geom_bind_group_layout = v.cache->bind_group_layout(
      {"test.geom.bgl",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = WGPUShaderStage_Fragment, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = WGPUShaderStage_Fragment, .sampler = WGPUSamplerBindingType_Filtering}}})
                                 .value();
}

TEST(RuntimeGeomBindGroup, WithoutCameraBufferNothingIsMade) {
  auto v = headless_viewer();
  create_runtime_geom_bind_group(*v);
  EXPECT_FALSE(v->albedo_sampler || v->albedo_texture || v->albedo_view || v->geom_bind_group_runtime);
}

TEST(RuntimeGeomBindGroup, SuppliesEmptyAlbedoAndBuildsOnce) {
  auto v = headless_viewer();
  add_camera_and_layout(*v);
  create_runtime_geom_bind_group(*v);
  ASSERT_TRUE(v->geom_bind_group_runtime);
  EXPECT_EQ(v->albedo_texture_desc.format, WGPUTextureFormat_RGBA8UnormSrgb);
  EXPECT_EQ(wgpuTextureGetWidth(v->albedo_texture.get()), 1u);

  // A replaced texture leaves the existing bind group alone.
  WGPUBindGroup before = v->geom_bind_group_runtime.get();
  // After the texture is cleared, a second call neither rebuilds the bind group nor makes a new
  // texture, so an existing bind group stops the work early.
  v->albedo_texture = {};
  create_runtime_geom_bind_group(*v);
  EXPECT_EQ(v->geom_bind_group_runtime.get(), before);
  EXPECT_FALSE(v->albedo_texture);
}

TEST(RuntimeGeomBindGroup, KeepsAnAlbedoTextureAlreadyPresent) {
  auto v = headless_viewer();
  add_camera_and_layout(*v);
  gpu::TextureSpec spec{.label = "test.albedo", .width = 4, .height = 4,
                        .usage = WGPUTextureUsage_TextureBinding};
  v->albedo_texture = gpu::create_texture(v->device.get(), spec).value();
  WGPUTexture mine = v->albedo_texture.get();
  create_runtime_geom_bind_group(*v);
  EXPECT_EQ(v->albedo_texture.get(), mine);
  EXPECT_TRUE(v->albedo_view && v->albedo_sampler && v->geom_bind_group_runtime);
}

TEST(RuntimeGeomBindGroup, WithoutLayoutOnlyTheDefaultsAreMade) {
  auto v = headless_viewer();
  add_camera_and_layout(*v);
  // Without the layout the albedo defaults are still created, but no bind group can be built.
  v->geom_bind_group_layout = {};
  create_runtime_geom_bind_group(*v);
  EXPECT_TRUE(v->albedo_sampler && v->albedo_texture && v->albedo_view);
  EXPECT_FALSE(v->geom_bind_group_runtime);
}

}  // namespace
}  // namespace mervane::viewer
