/*
 * Supplies a raster test with a Scene of inputs, CPU references and a Renderer. Renderer::draw
 * builds every texture, buffer and bind group a Scene needs and binds the groups in the pipeline's
 * layout order. It draws the indexed mesh into a colour target and a normal-depth target, then
 * reads both back into an Image. The helpers give the top-down camera, a grid mesh, and the
 * palette with its tone curve. Tests use these to compute expected pixels.
 */
#pragma once
// Draws of the raster terrain pipeline into a 64x64 target seen from straight
// above (orthographic, x to the right, z down the image, eye at height kEye),
// read back for comparison with a CPU reference of the shader's steps.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/readback.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "terrain/raster_pipeline.hpp"

namespace mervane::raster_test {

using terrain::Globals;
using terrain::PlanarReflectionUniforms;
using terrain::TerrainVertex;

// Square target size; pixel_x maps pixel 0 to -0.984 and pixel 63 to 0.984, covering world [-1,
// 1].
inline constexpr uint32_t kSize = 64;
// The view matrix places the eye at this height above the plane.
inline constexpr float kEye = 2.0f;

struct Scene {
  // The default is a single sample of height 0.
  std::vector<float> heights = {0.0f};  // row-major, `map_w` x `map_h`
  uint32_t map_w = 1, map_h = 1;
  Globals globals{};
  terrain::HeightRange height_range{-1.0f, 2.0f};  // heights -1 .. 1: t = 0.5 + h / 2
  PlanarReflectionUniforms reflection{};
  terrain::MosaicParams mosaic{};
  // Stored as the last field of the TileSlot uniform.
  uint32_t slot = 0;
  // When true, the tile group gets the pages buffer; otherwise it gets no page table.
  bool page_table = false;
  std::vector<TerrainVertex> vertices;
  std::vector<uint32_t> indices;
};

struct Image {
  std::vector<uint8_t> color;  // rgba8, 0 alpha where nothing was drawn
  std::vector<float> normal_depth;
  // Pixels are row-major with four values each, at (y * 64 + x) * 4; nd indexes the float
  // read-back the same way.
  const uint8_t* rgba(uint32_t x, uint32_t y) const { return &color[(y * kSize + x) * 4]; }
  const float* nd(uint32_t x, uint32_t y) const { return &normal_depth[(y * kSize + x) * 4]; }
};

// World position of a pixel centre on the plane: (x, z).
inline float pixel_x(uint32_t px) { return (px + 0.5f) / (kSize / 2.0f) - 1.0f; }
inline float pixel_z(uint32_t py) { return (py + 0.5f) / (kSize / 2.0f) - 1.0f; }

// Each term ranges over ±0.25, so heights stay within [-0.5, 0.5], inside the scene's height
// range.
inline float analytic_height(float a, float b) { return std::sin(1.3f * a) * 0.25f + std::cos(1.1f * b) * 0.25f; }

// The default globals: the camera above, spacing 1, range 1, exaggeration 1.
inline Globals default_globals() {
  Globals g{};
  // Column-major: world y becomes view z minus kEye, and world z becomes view -y, so z runs down
  // the image.
  const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -kEye, 1};
  const float n = 0.1f, f = 10.0f;
  // An orthographic projection with x and y unscaled; depth is (-z - n) / (f - n). A height 0
  // gives view z -2 and depth 1.9 / 9.9 ≈ 0.192.
  const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1 / (f - n), 0, 0, 0, -n / (f - n), 1};
  std::copy(view, view + 16, g.view);
  std::copy(proj, proj + 16, g.proj);
  const float sun[4] = {0, 1, 0, 1}, shape[4] = {1, 1, 1, 0}, tail[4] = {1, 1, 0, 0};
  std::copy(sun, sun + 4, g.sun_exposure);
  std::copy(shape, shape + 4, g.spacing_h_exag_pad);
  std::copy(tail, tail + 4, g._pad_tail);
  return g;
}

// cells x cells quads over [-1, 1]^2 with uv = (pos + 1) / 2, counter-clockwise on screen.
inline void grid(Scene& s, uint32_t cells) {
  // Builds (cells + 1)^2 vertices. Each quad has a = top-left, b = right of a, c = below a and d =
  // below b, split into triangles (a, c, b) and (b, c, d). For cells = 2: 9 vertices and 24
  // indices.
  s.vertices.clear();
  s.indices.clear();
  for (uint32_t j = 0; j <= cells; ++j)
    for (uint32_t i = 0; i <= cells; ++i) {
      const float u = float(i) / cells, v = float(j) / cells;
      s.vertices.push_back({{u * 2 - 1, v * 2 - 1}, {u, v}});
    }
  for (uint32_t j = 0; j < cells; ++j)
    for (uint32_t i = 0; i < cells; ++i) {
      const uint32_t a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
      s.indices.insert(s.indices.end(), {a, c, b, b, c, d});
    }
}

// Row r, texel i of the 256 x 2 palette.
inline std::array<uint8_t, 4> palette_texel(uint32_t i, uint32_t row) {
  // Red rises and green falls with i; the two rows differ only in blue, 40 against 200.
  return {uint8_t(i), uint8_t(255 - i), uint8_t(row ? 200 : 40), 255};
}

// The palette sampled linearly at t in row `row`.
inline std::array<float, 3> palette_at(float t, uint32_t row) {
  // Texel centres sit at (i + 0.5) / 256. t = 0.5 gives x = 127.5, an even mix of texels 127 and
  // 128. t = 0 gives x = -0.5, and both indices clamp to texel 0.
  const float x = t * 256.0f - 0.5f;
  const int i0 = std::clamp(int(std::floor(x)), 0, 255), i1 = std::clamp(int(std::floor(x)) + 1, 0, 255);
  const float f = std::clamp(x - std::floor(x), 0.0f, 1.0f);
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c)
    out[c] = ((1 - f) * palette_texel(i0, row)[c] + f * palette_texel(i1, row)[c]) / 255.0f;
  return out;
}

// Tone curve and gamma, as bytes.
inline std::array<float, 3> to_display(const std::array<float, 3>& c) {
  std::array<float, 3> out{};
  // Applies c / (1 + c), then 1/2.2 gamma, with no rounding; c = 1 gives 255 * 0.5^(1/2.2) ≈
  // 186.1.
  for (int i = 0; i < 3; ++i) out[i] = 255.0f * std::pow(c[i] / (1 + c[i]), 1.0f / 2.2f);
  return out;
}

class Renderer {
 public:
  // Only a reference to the pipeline is kept, so the pipeline must outlive the Renderer.
  Renderer(WGPUDevice device, WGPUQueue queue, const terrain::TerrainPipeline& tp) : d_(device), q_(queue), tp_(tp) {}

  // Every resource is created fresh for each call. Failed creations are recorded through EXPECT
  // and the draw carries on.
  Image draw(const Scene& s) {
    Image out;
    auto tex = [&](const char* label, uint32_t w, uint32_t h, WGPUTextureFormat f, WGPUTextureUsage usage) {
      auto t = gpu::create_texture(d_, {.label = label, .width = w, .height = h, .format = f, .usage = usage});
      EXPECT_TRUE(t) << t.error().message;
      return std::move(t).value();
    };
    auto view = [](const gpu::Texture& t) { return std::move(gpu::create_view(t.get(), "test-view")).value(); };
    auto ubo = [&](const void* data, size_t size) {
      return std::move(gpu::create_buffer_with_data(d_, "test-buffer", data, size,
                                                    WGPUBufferUsage_Uniform | gpu::kParamBlockUsage))
          .value();
    };
    const WGPUTextureUsage sampled = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    gpu::Texture height = tex("test-height", s.map_w, s.map_h, WGPUTextureFormat_R32Float, sampled);
    // Heights are R32Float, four bytes per sample, so a row is map_w * 4 bytes.
    EXPECT_TRUE(gpu::write_texture_2d(d_, q_, height.get(), s.heights.data(), s.heights.size() * 4, s.map_w * 4,
                                      s.map_w, s.map_h));
    std::vector<uint8_t> lut_data;
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t i = 0; i < 256; ++i)
        for (uint8_t b : palette_texel(i, row)) lut_data.push_back(b);
    gpu::Texture lut = tex("test-lut", 256, 2, WGPUTextureFormat_RGBA8Unorm, sampled);
    // 256 RGBA8 texels make a 1024-byte row, two rows in all.
    EXPECT_TRUE(gpu::write_texture_2d(d_, q_, lut.get(), lut_data.data(), lut_data.size(), 1024, 256, 2));
    const uint8_t white[4] = {255, 255, 255, 255};
    gpu::Texture cloud = tex("test-cloud", 1, 1, WGPUTextureFormat_RGBA8Unorm, sampled);
    EXPECT_TRUE(gpu::write_texture_2d(d_, q_, cloud.get(), white, 4, 4, 1, 1));
    gpu::Texture refl = tex("test-reflection", 1, 1, WGPUTextureFormat_RGBA8Unorm, sampled);
    EXPECT_TRUE(gpu::write_texture_2d(d_, q_, refl.get(), white, 4, 4, 1, 1));
    // This texture is bound for sampling but never written.
    gpu::Texture refl_depth = tex("test-reflection-depth", 1, 1, WGPUTextureFormat_Depth32Float,
                                  WGPUTextureUsage_TextureBinding);

    // CopySrc lets both targets be read back after the pass.
    const WGPUTextureUsage target = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    gpu::Texture color = tex("test-color", kSize, kSize, WGPUTextureFormat_RGBA8Unorm, target);
    gpu::Texture nd = tex("test-normal-depth", kSize, kSize, WGPUTextureFormat_RGBA16Float, target);
    gpu::Texture depth = tex("test-depth", kSize, kSize, WGPUTextureFormat_Depth32Float,
                             WGPUTextureUsage_RenderAttachment);

    WGPUSamplerDescriptor nearest{};
    // The zeroed descriptor leaves nearest filtering, but maxAnisotropy must be raised to 1;
    // lodMaxClamp 32 leaves every mip level reachable.
    nearest.maxAnisotropy = 1;
    nearest.lodMaxClamp = 32;
    WGPUSamplerDescriptor linear = nearest;
    linear.magFilter = linear.minFilter = WGPUFilterMode_Linear;
    gpu::Sampler s_nearest = std::move(gpu::create_sampler(d_, nearest)).value();
    gpu::Sampler s_linear = std::move(gpu::create_sampler(d_, linear)).value();

    gpu::Buffer globals = ubo(&s.globals, sizeof(Globals));
    gpu::Buffer height_range = ubo(&s.height_range, sizeof s.height_range);
    const terrain::TileUniforms remap{{1, 1, 0, 0}};
    gpu::Buffer tile = ubo(&remap, sizeof remap);
    const terrain::TileSlot slot{0, 0, 0, s.slot};
    gpu::Buffer slot_buf = ubo(&slot, sizeof slot);
    gpu::Buffer mosaic = ubo(&s.mosaic, sizeof s.mosaic);
    gpu::Buffer reflection = ubo(&s.reflection, sizeof s.reflection);
    std::vector<uint32_t> table(16, 7);  // two entries, slot 7
    gpu::Buffer pages = std::move(gpu::create_buffer_with_data(d_, "test-pages", table.data(), table.size() * 4,
                                                               WGPUBufferUsage_Storage))
                            .value();
    gpu::Buffer vb = std::move(gpu::create_buffer_with_data(d_, "test-vertices", s.vertices.data(),
                                                            s.vertices.size() * sizeof(TerrainVertex),
                                                            WGPUBufferUsage_Vertex))
                         .value();
    gpu::Buffer ib = std::move(gpu::create_buffer_with_data(d_, "test-indices", s.indices.data(),
                                                            s.indices.size() * 4, WGPUBufferUsage_Index))
                         .value();

    gpu::TextureView height_v = view(height), lut_v = view(lut), cloud_v = view(cloud), refl_v = view(refl),
                     refl_depth_v = view(refl_depth), color_v = view(color), nd_v = view(nd), depth_v = view(depth);
    std::vector<gpu::BindGroup> groups;
    // Groups are appended in call order, and that position becomes the bind index at SetBindGroup.
    // The order globals, height, lut, tile, then cloud and reflection must match the pipeline
    // layout.
    auto group = [&](WGPUBindGroupLayout layout, std::vector<WGPUBindGroupEntry> entries) {
      auto g = gpu::create_bind_group(d_, "test-group", layout, entries);
      EXPECT_TRUE(g) << g.error().message;
      groups.push_back(std::move(g).value());
    };
    group(tp_.globals_layout.get(), {gpu::buffer_binding(0, globals.get()), gpu::buffer_binding(1, height_range.get())});
    group(tp_.height_layout.get(), {gpu::view_binding(0, height_v.get()), gpu::sampler_binding(1, s_nearest.get())});
    group(tp_.lut_layout.get(), {gpu::view_binding(0, lut_v.get()), gpu::sampler_binding(1, s_linear.get())});
    auto tile_group = terrain::create_tile_bind_group(
        tp_, d_, tile.get(), s.page_table ? std::optional(pages.get()) : std::nullopt, slot_buf.get(), mosaic.get());
    EXPECT_TRUE(tile_group) << tile_group.error().message;
    groups.push_back(std::move(tile_group).value());
    // Only the full pipeline has the cloud-shadow and reflection groups.
    if (tp_.full) {
      group(tp_.cloud_shadows_layout.get(), {gpu::view_binding(0, cloud_v.get()), gpu::sampler_binding(1, s_linear.get())});
      group(tp_.reflection_layout.get(),
            {gpu::buffer_binding(0, reflection.get()), gpu::view_binding(1, refl_v.get()),
             gpu::sampler_binding(2, s_linear.get()), gpu::view_binding(3, refl_depth_v.get())});
    }

    auto encoder = std::move(gpu::create_command_encoder(d_, "test-encoder")).value();
    WGPURenderPassColorAttachment attachments[2]{};
    for (int i = 0; i < 2; ++i) {
      attachments[i].view = i == 0 ? color_v.get() : nd_v.get();
      attachments[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      attachments[i].loadOp = WGPULoadOp_Clear;
      attachments[i].storeOp = WGPUStoreOp_Store;
      // Clearing to zero is what leaves alpha 0 wherever nothing was drawn.
      attachments[i].clearValue = {0, 0, 0, 0};
    }
    WGPURenderPassDepthStencilAttachment depth_attachment{};
    depth_attachment.view = depth_v.get();
    depth_attachment.depthLoadOp = WGPULoadOp_Clear;
    depth_attachment.depthStoreOp = WGPUStoreOp_Store;
    depth_attachment.depthClearValue = 1.0f;
    WGPURenderPassDescriptor pass_desc{};
    pass_desc.colorAttachmentCount = 2;
    pass_desc.colorAttachments = attachments;
    // The depth attachment is added only if the pipeline declares a depth format; it clears to the
    // far value 1.0.
    pass_desc.depthStencilAttachment = tp_.depth_format ? &depth_attachment : nullptr;
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc);
    wgpuRenderPassEncoderSetPipeline(pass, tp_.pipeline.get());
    for (uint32_t i = 0; i < groups.size(); ++i) wgpuRenderPassEncoderSetBindGroup(pass, i, groups[i].get(), 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vb.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetIndexBuffer(pass, ib.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
    // Draws one instance over every index.
    wgpuRenderPassEncoderDrawIndexed(pass, uint32_t(s.indices.size()), 1, 0, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    // The pass encoder is ended and released before the command encoder is submitted.
    wgpuRenderPassEncoderRelease(pass);
    auto submitted = gpu::submit(d_, q_, std::move(encoder));
    EXPECT_TRUE(submitted) << submitted.error().message;

    // 64 RGBA8 pixels make 256-byte rows, which is already the copy alignment.
    auto rgba = read_texture_tight(d_, q_, color.get(), kSize, kSize, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(rgba);
    // On a failed readback the vector stays empty, and the failure has already been recorded.
    if (rgba) out.color = std::move(rgba).value();
    auto hdr = read_hdr_texture(d_, q_, nd.get(), kSize, kSize);
    EXPECT_TRUE(hdr);
    if (hdr) out.normal_depth = std::move(hdr).value();
    return out;
  }

 private:
  // These are raw handles and are not released by this class.
  WGPUDevice d_;
  WGPUQueue q_;
  const terrain::TerrainPipeline& tp_;
};

}  // namespace mervane::raster_test
