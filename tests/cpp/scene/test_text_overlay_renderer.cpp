// The text overlay renderer drawn into a one-target pass, as the viewer uses
// it on its own surface: atlas decoding (SDF and MSDF), the fallback atlas,
// the stored atlas, empty uploads and the switch.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "util/half.hpp"

namespace mervane {
namespace {

constexpr uint32_t kSize = 64;
using Px = std::array<int, 4>;
constexpr Px kClear = {0, 0, 255, 255};  // exact in linear and sRGB targets

class TextOverlayRendererTest : public gpu_test::GpuTest {
 protected:
  scene::TextOverlayRenderer make(WGPUTextureFormat format) {
    auto r = scene::TextOverlayRenderer::create(device(), cache(), format);
    EXPECT_TRUE(r) << r.error().message;
    return std::move(r).value();
  }

  // A w x h atlas of one repeated texel.
  void atlas(WGPUTextureFormat format, const void* texel, uint32_t texel_size, gpu::Texture& t, gpu::TextureView& v,
             uint32_t w = 4, uint32_t h = 4) {
    auto made = gpu::create_texture(device(), {.label = "test-atlas", .width = w, .height = h, .format = format,
                                               .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    ASSERT_TRUE(made) << made.error().message;
    std::vector<uint8_t> rows(size_t(256) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) std::memcpy(rows.data() + 256 * y + x * texel_size, texel, texel_size);
    ASSERT_TRUE(gpu::write_texture_2d(device(), queue(), made->get(), rows.data(), rows.size(), 256, w, h));
    t = std::move(made).value();
    v = std::move(gpu::create_view(t.get(), "test-atlas")).value();
  }

  // Clears a kSize square target to kClear, renders and reads it back.
  std::vector<uint8_t> draw(scene::TextOverlayRenderer& r, WGPUTextureFormat format) {
    r.write_uniforms(queue());
    auto target = gpu::create_texture(device(), {.label = "test-target", .width = kSize, .height = kSize,
                                                 .format = format,
                                                 .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc});
    EXPECT_TRUE(target) << target.error().message;
    auto view = std::move(gpu::create_view(target->get(), "test-target")).value();
    WGPURenderPassColorAttachment att{};
    att.view = view.get();
    att.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    att.loadOp = WGPULoadOp_Clear;
    att.storeOp = WGPUStoreOp_Store;
    att.clearValue = {kClear[0] / 255.0, kClear[1] / 255.0, kClear[2] / 255.0, 1.0};
    WGPURenderPassDescriptor desc{};
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &att;
    auto encoder = std::move(gpu::create_command_encoder(device(), "test-encoder")).value();
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc);
    r.render(pass);
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);
    auto submitted = gpu::submit(device(), queue(), std::move(encoder));
    EXPECT_TRUE(submitted) << submitted.error().message;
    auto bytes = read_texture_tight(device(), queue(), target->get(), kSize, kSize, format);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(bytes).value() : std::vector<uint8_t>(kSize * kSize * 4, 0);
  }

  // RGBA order whatever the target's channel order.
  static Px px(const std::vector<uint8_t>& img, uint32_t x, uint32_t y, WGPUTextureFormat format) {
    const uint8_t* p = img.data() + (size_t(y) * kSize + x) * 4;
    const bool bgra = format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
    return bgra ? Px{p[2], p[1], p[0], p[3]} : Px{p[0], p[1], p[2], p[3]};
  }

  // One red rectangle over pixels [16, 40) x [8, 24), the whole atlas.
  static constexpr scene::TextOverlayInstance kRect = {{16, 8}, {40, 24}, {0, 0}, {1, 1}, {1, 0, 0, 1}};

  static scene::TextOverlayUniforms on(float channels) {
    return {.resolution = {float(kSize), float(kSize)}, .enabled = 1.0f, .channels = channels};
  }
};

// The distance decoded from an rgba8unorm atlas decides coverage: red alone
// for SDF, the median of red, green and blue for MSDF (from channels 2.5).
TEST_F(TextOverlayRendererTest, AtlasDistanceDecidesCoverageInsideTheRectangleOnly) {
  struct Case {
    std::array<uint8_t, 4> texel;
    float channels;
    bool covered;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, 1.0f, true},  {{128, 0, 0, 255}, 1.0f, true},   {{127, 255, 255, 255}, 1.0f, false},
      {{0, 128, 255, 255}, 3.0f, true}, {{0, 128, 255, 255}, 2.0f, false}, {{255, 127, 0, 255}, 3.0f, false},
  };
  for (const WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8UnormSrgb}) {
    scene::TextOverlayRenderer r = make(format);
    ASSERT_TRUE(r.upload_instances(device(), std::span(&kRect, 1)));
    for (const Case& c : cases) {
      gpu::Texture t;
      gpu::TextureView v;
      atlas(WGPUTextureFormat_RGBA8Unorm, c.texel.data(), 4, t, v);
      ASSERT_TRUE(r.set_atlas(device(), v.get()));
      r.uniforms = on(c.channels);
      const auto img = draw(r, format);
      SCOPED_TRACE(testing::Message() << "format " << format << " texel " << int(c.texel[0]) << ","
                                      << int(c.texel[1]) << "," << int(c.texel[2]) << " channels " << c.channels);
      for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
          const bool inside = x >= 16 && x < 40 && y >= 8 && y < 24;
          ASSERT_EQ(px(img, x, y, format), (inside && c.covered ? Px{255, 0, 0, 255} : kClear)) << x << "," << y;
        }
    }
  }
}

// A distance of exactly 0.5 gives half coverage; the colour's alpha and the
// overall alpha multiply it.
TEST_F(TextOverlayRendererTest, HalfDistanceBlendsHalfTheColour) {
  scene::TextOverlayRenderer r = make(WGPUTextureFormat_RGBA8Unorm);
  const uint16_t half = float_to_half(0.5f);
  const uint16_t texel[4] = {half, half, half, half};
  gpu::Texture t;
  gpu::TextureView v;
  atlas(WGPUTextureFormat_RGBA16Float, texel, 8, t, v);
  r.atlas_texture = std::move(t);
  r.atlas_view = std::move(v);
  ASSERT_TRUE(r.set_atlas(device()));  // binds the stored atlas
  scene::TextOverlayInstance white = kRect;
  white.color[1] = white.color[2] = 1.0f;
  ASSERT_TRUE(r.upload_instances(device(), std::span(&white, 1)));
  r.uniforms = on(3.0f);
  EXPECT_EQ(px(draw(r, WGPUTextureFormat_RGBA8Unorm), 20, 10, WGPUTextureFormat_RGBA8Unorm),
            (Px{128, 128, 255, 255}));
  r.uniforms.alpha = 0.5f;
  white.color[3] = 0.5f;
  ASSERT_TRUE(r.upload_instances(device(), std::span(&white, 1)));
  EXPECT_EQ(px(draw(r, WGPUTextureFormat_RGBA8Unorm), 20, 10, WGPUTextureFormat_RGBA8Unorm),
            (Px{32, 32, 255, 255}));
}

// Nothing is drawn by a new renderer, with the fallback atlas, while
// disabled, after an empty upload, or for a rectangle of zero size.
TEST_F(TextOverlayRendererTest, DrawsNothingUntilEnabledWithInstancesAndAnAtlas) {
  const WGPUTextureFormat f = WGPUTextureFormat_RGBA8Unorm;
  scene::TextOverlayRenderer r = make(f);
  EXPECT_EQ(r.instance_count, 0u);
  EXPECT_FALSE(r.instance_buffer);
  r.uniforms.resolution[0] = r.uniforms.resolution[1] = float(kSize);
  EXPECT_EQ(px(draw(r, f), 20, 10, f), kClear);

  ASSERT_TRUE(r.upload_instances(device(), std::span(&kRect, 1)));
  r.uniforms = on(1.0f);
  EXPECT_EQ(px(draw(r, f), 20, 10, f), kClear);  // fallback atlas: distance -0.5

  const uint8_t full[4] = {255, 255, 255, 255};
  gpu::Texture t;
  gpu::TextureView v;
  atlas(WGPUTextureFormat_RGBA8Unorm, full, 4, t, v);
  ASSERT_TRUE(r.set_atlas(device(), v.get()));
  EXPECT_EQ(px(draw(r, f), 20, 10, f), (Px{255, 0, 0, 255}));
  ASSERT_TRUE(r.set_atlas(device()));  // the view was not stored: fallback again
  EXPECT_EQ(px(draw(r, f), 20, 10, f), kClear);
  ASSERT_TRUE(r.set_atlas(device(), v.get()));

  r.uniforms.enabled = 0.4f;
  EXPECT_EQ(px(draw(r, f), 20, 10, f), kClear);
  r.uniforms.enabled = 1.0f;

  ASSERT_TRUE(r.upload_instances(device(), {}));
  EXPECT_EQ(r.instance_count, 0u);
  EXPECT_TRUE(r.instance_buffer);  // kept
  EXPECT_EQ(px(draw(r, f), 20, 10, f), kClear);

  scene::TextOverlayInstance empty = kRect;
  empty.rect_max[0] = empty.rect_min[0];
  ASSERT_TRUE(r.upload_instances(device(), std::span(&empty, 1)));
  const auto img = draw(r, f);
  for (uint32_t x = 14; x < 19; ++x) EXPECT_EQ(px(img, x, 10, f), kClear) << x;
}

}  // namespace
}  // namespace mervane
