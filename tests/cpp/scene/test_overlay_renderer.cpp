// The overlay compositor drawn into a one-target pass (as the tiled terrain
// renderer records it) and into the Scene's main-pass shape, read back and
// compared with the ramp and blend computed on the CPU. The layers drape over
// a terrain square seen straight from above so that it fills the frame: its
// uv is the screen position, and pixels without depth are sky.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "scene/overlay_renderer.hpp"
#include "terrain/page_table_entry.hpp"

namespace mervane {
namespace {

constexpr uint32_t kSize = 64;
constexpr std::array<float, 4> kClear = {0.2f, 0.3f, 0.8f, 1.0f};

std::array<float, 3> ramp(float h) {
  const float c0[3] = {0.1f, 0.5f, 0.2f}, c1[3] = {0.5f, 0.35f, 0.2f}, c2[3] = {0.9f, 0.9f, 0.9f};
  const float t = std::clamp(h, 0.0f, 1.0f);
  const float a = std::clamp(t / 0.6f, 0.0f, 1.0f), b = std::clamp((t - 0.6f) / 0.4f, 0.0f, 1.0f);
  std::array<float, 3> out;
  for (int i = 0; i < 3; ++i) out[i] = t > 0.6f ? c1[i] + (c2[i] - c1[i]) * b : c0[i] + (c1[i] - c0[i]) * a;
  return out;
}

int srgb_byte(float linear) {
  const float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

class OverlayRendererTest : public gpu_test::GpuTest {
 protected:
  gpu::Texture texture(WGPUTextureFormat format, uint32_t w, uint32_t h, const void* data, uint32_t texel) {
    auto t = gpu::create_texture(device(), {.label = "test-overlay-input", .width = w, .height = h, .format = format,
                                            .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    EXPECT_TRUE(t) << t.error().message;
    const uint32_t pitch = (w * texel + 255) & ~255u;
    std::vector<uint8_t> rows(size_t(pitch) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(rows.data() + size_t(pitch) * y, static_cast<const uint8_t*>(data) + size_t(y) * w * texel,
                  w * texel);
    auto wrote = gpu::write_texture_2d(device(), queue(), t->get(), rows.data(), rows.size(), pitch, w, h);
    EXPECT_TRUE(wrote) << wrote.error().message;
    return std::move(t).value();
  }

  gpu::TextureView view(const gpu::Texture& t) { return std::move(gpu::create_view(t.get(), "test-view")).value(); }

  // The normal-and-depth target of a frame that looks straight down on the
  // uv square [0, 1]^2 from height 1 and sees exactly it: linear view depth 1
  // everywhere but in the rows below `sky_from` (none: depth 0), and the
  // compositor's matrix for that camera.
  gpu::Texture depth_target(scene::OverlayRenderer& r, uint32_t sky_from = kSize) {
    std::vector<uint16_t> texels(size_t(kSize) * kSize * 4, 0);
    for (uint32_t y = 0; y < sky_from; ++y)
      for (uint32_t x = 0; x < kSize; ++x) texels[(size_t(y) * kSize + x) * 4 + 3] = 0x3C00;  // 1.0 as f16
    const Mat4 view = camera::view_matrix_look_at({0.5f, 1.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, -1.0f});
    const float fov = 2.0f * std::atan(0.5f) * 57.29578f;
    const Mat4 proj = camera::perspective(fov, 1.0f, 0.1f, 10.0f, camera::ClipSpace::Wgpu);
    scene::set_terrain_view(r.uniforms, camera::mat4_mul(proj, view), 0.0f, 0.0f, 1.0f, 1.0f);
    return texture(WGPUTextureFormat_RGBA16Float, kSize, kSize, texels.data(), 8);
  }

  // An 8x8 r32float height: one value per quadrant of 4x4 texels (top-left,
  // top-right, bottom-left, bottom-right), so the filtered height at a
  // quadrant's centre is its own.
  gpu::Texture height(const std::array<float, 4>& q) {
    std::array<float, 64> texels;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = q[(y / 4) * 2 + x / 4];
    return texture(WGPUTextureFormat_R32Float, 8, 8, texels.data(), 4);
  }

  // Clears a kSize square target of `format` to kClear, records the
  // composite (in a pass with a second target, MSAA and depth for a main-pass
  // renderer) and returns the target's bytes.
  std::vector<uint8_t> draw(scene::OverlayRenderer& r, WGPUTextureFormat format, const scene::OverlayPass* main = nullptr) {
    r.write_uniforms(queue());
    const uint32_t samples = main ? main->sample_count : 1;
    auto make = [&](WGPUTextureFormat f, uint32_t n, WGPUTextureUsage extra) {
      auto t = gpu::create_texture(device(), {.label = "test-target", .width = kSize, .height = kSize, .format = f,
                                              .usage = WGPUTextureUsage_RenderAttachment | extra,
                                              .sample_count = n});
      EXPECT_TRUE(t) << t.error().message;
      return std::move(t).value();
    };
    gpu::Texture resolve = make(format, 1, WGPUTextureUsage_CopySrc);
    gpu::Texture msaa, second, depth;
    if (samples > 1) msaa = make(format, samples, WGPUTextureUsage_None);
    if (main && main->second_target) second = make(*main->second_target, samples, WGPUTextureUsage_None);
    if (main && main->depth_format) depth = make(*main->depth_format, samples, WGPUTextureUsage_None);
    gpu::TextureView resolve_v = view(resolve);
    gpu::TextureView msaa_v = msaa ? view(msaa) : gpu::TextureView();
    gpu::TextureView second_v = second ? view(second) : gpu::TextureView();
    gpu::TextureView depth_v = depth ? view(depth) : gpu::TextureView();

    WGPURenderPassColorAttachment att[2]{};
    for (auto& a : att) {
      a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      a.loadOp = WGPULoadOp_Clear;
      a.storeOp = WGPUStoreOp_Store;
      a.clearValue = {kClear[0], kClear[1], kClear[2], kClear[3]};
    }
    att[0].view = msaa ? msaa_v.get() : resolve_v.get();
    if (msaa) att[0].resolveTarget = resolve_v.get();
    att[1].view = second_v.get();
    WGPURenderPassDepthStencilAttachment ds{};
    ds.view = depth_v.get();
    ds.depthLoadOp = WGPULoadOp_Clear;
    ds.depthStoreOp = WGPUStoreOp_Store;
    ds.depthClearValue = 1.0f;
    WGPURenderPassDescriptor desc{};
    desc.colorAttachmentCount = second ? 2 : 1;
    desc.colorAttachments = att;
    desc.depthStencilAttachment = depth ? &ds : nullptr;

    auto encoder = std::move(gpu::create_command_encoder(device(), "test-encoder")).value();
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc);
    r.record(pass);
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);
    auto submitted = gpu::submit(device(), queue(), std::move(encoder));
    EXPECT_TRUE(submitted) << submitted.error().message;
    auto bytes = read_texture_tight(device(), queue(), resolve.get(), kSize, kSize, format);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(bytes).value() : std::vector<uint8_t>(kSize * kSize * 4, 0);
  }

  static std::array<int, 4> px(const std::vector<uint8_t>& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.data() + (size_t(y) * kSize + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  scene::OverlayRenderer make(WGPUTextureFormat format) {
    auto r = scene::OverlayRenderer::create(cache(), format, false);
    EXPECT_TRUE(r) << r.error().message;
    return std::move(r).value();
  }
};

// The tiled terrain renderer's form: an srgb target, a page table and the
// altitude ramp blended in linear light at the default alpha 0.35.
TEST_F(OverlayRendererTest, AltitudeRampOverSrgbTargetWithPageTable) {
  scene::OverlayRenderer r = make(WGPUTextureFormat_RGBA8UnormSrgb);
  EXPECT_FALSE(r.active());
  const std::array<float, 4> heights = {-0.5f, 0.6f, 0.3f, 1.5f};
  gpu::Texture h = height(heights);
  gpu::TextureView hv = view(h);
  terrain::PageTableEntry entries[2]{};
  entries[0].slot = 7;
  auto pages = gpu::create_buffer_with_data(device(), "terrain-page-table", entries, sizeof entries,
                                            WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  ASSERT_TRUE(pages) << pages.error().message;
  gpu::Texture depth = depth_target(r, kSize - 4);
  gpu::TextureView dv = view(depth);
  ASSERT_TRUE(r.rebuild_bind_group(device(), nullptr, hv.get(), pages->get(), dv.get()));
  r.uniforms.overlay_params[2] = 1.0f;
  ASSERT_TRUE(r.active());

  const auto img = draw(r, WGPUTextureFormat_RGBA8UnormSrgb);
  // The last rows have no depth: sky, left as cleared.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(px(img, 20, kSize - 2)[i], srgb_byte(kClear[i])) << "channel " << i;
  for (int q = 0; q < 4; ++q) {
    const uint32_t x = q % 2 ? 3 * kSize / 4 : kSize / 4, y = q / 2 ? 3 * kSize / 4 : kSize / 4;
    const auto c = ramp(heights[q]);
    const auto got = px(img, x, y);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], srgb_byte(c[i] * 0.35f + kClear[i] * 0.65f), 1) << "quadrant " << q << " channel " << i;
    EXPECT_EQ(got[3], 255);
  }
}

// Before any upload the overlay binds the transparent fallback; once the
// renderer holds an overlay view a rebuild without one binds it, and the uv
// offset and scale pick the part of the image draped over the terrain.
TEST_F(OverlayRendererTest, OverlayImageFallbackStoredViewAndUvMapping) {
  scene::OverlayRenderer r = make(WGPUTextureFormat_RGBA8Unorm);
  r.uniforms.overlay_params[0] = 1.0f;
  const auto clear = draw(r, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(px(clear, 10, 10), (std::array<int, 4>{51, 76, 204, 255}));

  const uint8_t image[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 255};
  r.overlay_texture = texture(WGPUTextureFormat_RGBA8Unorm, 2, 2, image, 4);
  r.overlay_view = view(r.overlay_texture);
  gpu::Texture depth = depth_target(r);
  gpu::TextureView dv = view(depth);
  ASSERT_TRUE(r.rebuild_bind_group(device(), nullptr, nullptr, nullptr, dv.get()));
  const auto whole = draw(r, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(px(whole, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(whole, 60, 60), (std::array<int, 4>{128, 128, 128, 255}));

  EXPECT_EQ(px(whole, 60, 5), (std::array<int, 4>{0, 255, 0, 255}));

  r.uniforms.overlay_uv[2] = 0.25f;  // the left quarter of the image across the whole width
  const auto left = draw(r, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(px(left, 60, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(left, 60, 60), (std::array<int, 4>{0, 0, 255, 255}));
}

// Contours over a left-to-right height ramp draw lines at multiples of the
// interval and leave the pixels between them alone; a zero interval does not
// fail.
TEST_F(OverlayRendererTest, ContoursMarkIntervalsOfTheHeight) {
  scene::OverlayRenderer r = make(WGPUTextureFormat_RGBA8Unorm);
  std::vector<float> ramp_h(kSize * 2);
  for (uint32_t x = 0; x < kSize; ++x) ramp_h[x] = ramp_h[kSize + x] = (x + 0.5f) / kSize;
  gpu::Texture h = texture(WGPUTextureFormat_R32Float, kSize, 2, ramp_h.data(), 4);
  gpu::TextureView hv = view(h);
  gpu::Texture depth = depth_target(r);
  gpu::TextureView dv = view(depth);
  ASSERT_TRUE(r.rebuild_bind_group(device(), nullptr, hv.get(), nullptr, dv.get()));
  r.uniforms.contour_params[0] = 1.0f;
  r.uniforms.contour_params[1] = 16.5f / kSize;  // the height of column 16
  r.uniforms.contour_color[3] = 1.0f;
  const auto img = draw(r, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(px(img, 16, 20), (std::array<int, 4>{0, 0, 0, 255}));    // on level 1
  EXPECT_EQ(px(img, 8, 20), (std::array<int, 4>{51, 76, 204, 255}));  // half-way between levels 0 and 1
  r.uniforms.contour_params[1] = 0.0f;
  (void)draw(r, WGPUTextureFormat_RGBA8Unorm);
}

// The parameters of a layer that is off do not reach the picture, even when
// they are not finite.
TEST_F(OverlayRendererTest, SwitchedOffLayersIgnoreTheirParameters) {
  scene::OverlayRenderer r = make(WGPUTextureFormat_RGBA8Unorm);
  gpu::Texture h = height({0.1f, 0.4f, 0.7f, 0.9f});
  gpu::TextureView hv = view(h);
  gpu::Texture depth = depth_target(r);
  gpu::TextureView dv = view(depth);
  ASSERT_TRUE(r.rebuild_bind_group(device(), nullptr, hv.get(), nullptr, dv.get()));
  r.uniforms.overlay_params[2] = 1.0f;
  const auto finite = draw(r, WGPUTextureFormat_RGBA8Unorm);
  const float nan = std::nanf(""), inf = INFINITY;
  r.uniforms.overlay_params[1] = nan;
  for (float* v : {r.uniforms.contour_params + 1, r.uniforms.contour_params + 2, r.uniforms.halo_params + 1,
                   r.uniforms.depth_params + 1})
    *v = nan;
  for (int i = 0; i < 4; ++i) r.uniforms.contour_color[i] = r.uniforms.halo_color[i] = i % 2 ? inf : nan;
  EXPECT_EQ(draw(r, WGPUTextureFormat_RGBA8Unorm), finite);
}

// A main-pass shape: the composite writes the first target only,
// resolved from four samples, beside a normals target and a depth attachment.
TEST_F(OverlayRendererTest, MainPassVariantWritesTheFirstTarget) {
  const scene::OverlayPass main{.target_format = WGPUTextureFormat_RGBA8Unorm,
                                .second_target = WGPUTextureFormat_RGBA16Float,
                                .sample_count = 4,
                                .depth_format = WGPUTextureFormat_Depth32Float};
  auto made = scene::OverlayRenderer::create_for_pass(cache(), main, false);
  ASSERT_TRUE(made) << made.error().message;
  scene::OverlayRenderer r = std::move(made).value();
  const std::array<float, 4> flat = {0.0f, 0.0f, 0.0f, 0.0f};
  gpu::Texture h = height(flat);
  gpu::TextureView hv = view(h);
  gpu::Texture depth = depth_target(r);
  gpu::TextureView dv = view(depth);
  ASSERT_TRUE(r.rebuild_bind_group(device(), nullptr, hv.get(), nullptr, dv.get()));
  r.uniforms.overlay_params[2] = 1.0f;
  r.uniforms.overlay_params[3] = 1.0f;
  const auto img = draw(r, WGPUTextureFormat_RGBA8Unorm, &main);
  const auto got = px(img, 30, 30);
  const std::array<int, 4> want = {26, 128, 51, 255};  // the ramp's green at height 0, opaque
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << "channel " << i;
}

}  // namespace
}  // namespace mervane
