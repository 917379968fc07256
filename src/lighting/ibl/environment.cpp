/*
 * Turns a float equirectangular HDR image into the renderer's environment cube. upload_environment
 * checks the data and shrinks it with fit_to_limit and resample_nearest when a side exceeds the
 * device's 2-D limit. It then converts the image to half-float RGBA and uploads it through
 * write_half_rows, which pads rows to a 256-byte pitch only when needed. A compute dispatch then
 * fills a six-layer cube of base_resolution. Only after every step succeeds are the textures, view
 * and uniforms moved into the renderer, the cache key cleared and resources_ready lowered.
 */
#include "lighting/ibl/environment.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "lighting/ibl/compute.hpp"
#include "util/half.hpp"
#include "util/log.hpp"
#include "util/saturate.hpp"

namespace mervane::ibl {
namespace {

constexpr const char* kTarget = "mervane::core::ibl::environment";

// RGBA half floats, 8 bytes per pixel; RGB input gets alpha 1.
std::vector<uint8_t> to_half_rgba(std::span<const float> data, uint64_t pixels, uint32_t channels) {
  // Four 2-byte halves per pixel; `data` must hold pixels * channels floats, which
  // upload_environment ensures for both the original and the resampled image.
  std::vector<uint8_t> out(pixels * 8);
  uint16_t* dst = reinterpret_cast<uint16_t*>(out.data());
  const uint16_t one = float_to_half(1.0f);
  for (uint64_t i = 0; i < pixels; ++i) {
    const float* p = data.data() + i * channels;
    dst[i * 4 + 0] = float_to_half(p[0]);
    dst[i * 4 + 1] = float_to_half(p[1]);
    dst[i * 4 + 2] = float_to_half(p[2]);
    // Any channel count other than 4 is read as RGB and gets an opaque alpha.
    dst[i * 4 + 3] = channels == 4 ? float_to_half(p[3]) : one;
  }
  return out;
}

}  // namespace

FittedSize fit_to_limit(uint32_t width, uint32_t height, uint32_t limit) {
  // An image already within the limit comes back unchanged, with no warning.
  if (width <= limit && height <= limit) return {width, height};
  // Both sides scale by limit / longer side, which keeps the aspect ratio; e.g. 8192 x 4096 under
  // a limit of 4096 gives s = 0.5 and 4096 x 2048.
  const float s = std::min(static_cast<float>(limit) / static_cast<float>(std::max(width, height)), 1.0f);
  FittedSize f{saturating_cast<uint32_t>(static_cast<float>(width) * s),
               saturating_cast<uint32_t>(static_cast<float>(height) * s)};
  if (f.width != width || f.height != height)
    log::warn(kTarget, "HDR image ", width, "x", height, " exceeds GPU limit ", limit, ", resizing to ", f.width, "x",
              f.height);
  // A very thin image can scale a side below 1, e.g. 20000 x 2 under 4096 gives a height of about
  // 0.41; the clamp keeps each side between 1 and the limit, or exactly 1 when the limit is 0.
  f.width = std::clamp(f.width, 1u, std::max(limit, 1u));
  f.height = std::clamp(f.height, 1u, std::max(limit, 1u));
  return f;
}

std::vector<float> resample_nearest(std::span<const float> data, uint32_t src_width, uint32_t src_height,
                                    uint32_t dst_width, uint32_t dst_height, uint32_t channels) {
  std::vector<float> out(static_cast<size_t>(dst_width) * dst_height * channels);
  float* dst = out.data();
  for (uint64_t y = 0; y < dst_height; ++y) {
    // Integer division picks source row y * src_height / dst_height with no interpolation, e.g.
    // shrinking 4 rows to 2 reads rows 0 and 2; the 64-bit products do not overflow for large
    // images.
    const uint64_t sy = y * src_height / dst_height;
    for (uint64_t x = 0; x < dst_width; ++x) {
      const uint64_t sx = x * src_width / dst_width;
      const float* src = data.data() + (sy * src_width + sx) * channels;
      // copy_n returns the advanced pointer, so dst walks the output one pixel at a time.
      dst = std::copy_n(src, channels, dst);
    }
  }
  return out;
}

std::vector<uint8_t> pad_texture_rows(std::vector<uint8_t> bytes, uint32_t width, uint32_t height, uint32_t& pitch) {
  const uint32_t row = width * 8;
  // Rounds the row up to a multiple of 256 bytes; e.g. width 100 gives 800-byte rows and a
  // 1024-byte pitch.
  pitch = (row + 255) / 256 * 256;
  // Rows that are already aligned return the input vector as is, with no copy.
  if (pitch == row) return bytes;
  // The bytes after each row's texels stay zero.
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * pitch, bytes.data() + static_cast<size_t>(y) * row, row);
  return out;
}

gpu::Status write_half_rows(WGPUDevice device, WGPUQueue queue, WGPUTexture texture, std::span<const uint8_t> texels,
                            uint32_t width, uint32_t height, uint32_t layer, uint32_t mip) {
  const uint32_t row = width * 8;
  // Rows already 256-byte aligned, and a single row, are written straight from `texels` without
  // being laid out again.
  if (row % 256 == 0 || height == 1)
    return gpu::write_texture_2d(device, queue, texture, texels.data(), texels.size(), row, width, height, layer, mip);
  uint32_t pitch = 0;
  // The texels are copied into a vector because pad_texture_rows takes its vector by value.
  const auto padded = pad_texture_rows(std::vector<uint8_t>(texels.begin(), texels.end()), width, height, pitch);
  return gpu::write_texture_2d(device, queue, texture, padded.data(), padded.size(), pitch, width, height, layer, mip);
}

DefaultEnvironment default_environment() {
  DefaultEnvironment env;
  env.data.reserve(16 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // fx runs from 0 to 1 across the 16 columns and fy from 0 to 1 down the 8 rows: red rises
      // from 0.1 to 1, green falls from 0.6 to 0.1, blue rises from 0.3 to 1.
      const float fx = static_cast<float>(x) / 15.0f, fy = static_cast<float>(y) / 7.0f;
      env.data.insert(env.data.end(), {0.1f + 0.9f * fx, 0.1f + 0.5f * (1.0f - fy), 0.3f + 0.7f * fy});
    }
  return env;
}

Status upload_environment(IblRenderer& r, WGPUDevice device, WGPUQueue queue, std::span<const float> data,
                          uint32_t width, uint32_t height) {
  // Bad sizes are refused before any GPU work, so the renderer stays as it was.
  if (width == 0 || height == 0) return std::string("HDR image dimensions must be positive");
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // The float count fixes the channel count; e.g. a 4 x 2 image needs 24 floats for RGB or 32 for
  // RGBA, and any other length is an error.
  if (data.size() != pixels * 3 && data.size() != pixels * 4)
    return "HDR data length " + std::to_string(data.size()) + " does not match width*height*{3|4}";
  const uint32_t channels = data.size() == pixels * 4 ? 4 : 3;

  const FittedSize fit = fit_to_limit(width, height, gpu::device_limits(device).maxTextureDimension2D);
  std::vector<uint8_t> halves;
  // Only an image that did not fit is resampled; otherwise the input is converted directly.
  if (fit.width == width && fit.height == height) {
    halves = to_half_rgba(data, pixels, channels);
  } else {
    const auto resized = resample_nearest(data, width, height, fit.width, fit.height, channels);
    halves = to_half_rgba(resized, static_cast<uint64_t>(fit.width) * fit.height, channels);
  }
  auto image = gpu::create_texture(device, {.label = "ibl.environment.equirect",
                                            .width = fit.width,
                                            .height = fit.height,
                                            .format = WGPUTextureFormat_RGBA16Float,
                                            .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!image) return image.error().message;
  if (auto st = write_half_rows(device, queue, image->get(), halves, fit.width, fit.height); !st)
    return "failed to upload ibl.environment.equirect: " + st.error().message;

  // The cube's face size comes from base_resolution, whatever the size of the input image.
  const uint32_t size = r.base_resolution;
  auto cube = gpu::create_texture(device, {.label = "ibl.environment.cubemap",
                                           .width = size,
                                           .height = size,
                                           .depth_or_layers = 6,
                                           .format = WGPUTextureFormat_RGBA16Float,
                                           .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
  if (!cube) return cube.error().message;

  // The scope collects errors from the view and bind group creation up to finish() below.
  gpu::ErrorScope scope(device);
  // Two views of one cube: a cube view stored for sampling, and a 2-D array view of all six layers
  // that the pass writes as storage.
  auto cube_view = gpu::create_view(cube->get(), "ibl.environment.cubemap.view",
                                    {.dimension = WGPUTextureViewDimension_Cube, .mip_count = 1, .layer_count = 6});
  auto storage = gpu::create_view(cube->get(), "ibl.environment.cubemap.storage",
                                  {.dimension = WGPUTextureViewDimension_2DArray, .mip_count = 1, .layer_count = 6});
  auto image_view = gpu::create_view(image->get(), "ibl.environment.equirect.view");
  if (!cube_view || !storage || !image_view) return std::string("failed to create the environment views");

  // A copy of the renderer's uniforms, so fields not set here keep their values; it replaces
  // r.uniforms only after the dispatch succeeds.
  PrefilterUniforms u = r.uniforms;
  u.env_size = size;
  u.src_width = fit.width;
  u.src_height = fit.height;
  u.face_count = 6;
  u.mip_level = 0;
  u.roughness = 0.0f;
  gpu::write_buffer(queue, r.uniform_buffer.get(), 0, &u, sizeof u);

  const IblPipelines& p = r.programs;
  // Binding numbers follow equirect_layout: uniforms at 0, source image at 1, sampler at 2,
  // storage cube at 3.
  gpu::BindGroup group = make_bind_group(device, "ibl.precompute.equirect.bind_group", p.equirect_layout.get(),
                                         {gpu::buffer_binding(0, r.uniform_buffer.get(), sizeof(PrefilterUniforms)),
                                          gpu::view_binding(1, image_view->get()),
                                          gpu::sampler_binding(2, p.equirect_sampler.get()),
                                          gpu::view_binding(3, storage->get())});
  // A refused bind group comes back empty, so the scope is checked before the dispatch uses the
  // group.
  if (auto e = scope.finish()) return "environment cube conversion failed: " + e->message;
  // 8 x 8 workgroups cover each face and z = 6 covers the faces; e.g. a 512 face needs 64 x 64 x 6
  // workgroups.
  if (auto st = submit_dispatch(device, queue, "ibl.precompute.encoder.equirect", "ibl.precompute.pass.equirect",
                                p.equirect_pipeline.get(), group.get(), groups_of_8(size), groups_of_8(size), 6);
      !st)
    return st;

  // Renderer state changes only from here on, after every fallible step has succeeded.
  r.uniforms = u;
  r.environment_equirect = std::move(*image);
  r.environment_cube = std::move(*cube);
  r.environment_view = std::move(*cube_view);
  if (r.cache) {
    // The stored key named the previous environment; the input size, not the fitted one, is
    // recorded for the next key.
    r.cache->cache_key.reset();
    r.cache->hdr_width = width;
    r.cache->hdr_height = height;
  }
  r.resources_ready = false;
  return {};
}

}  // namespace mervane::ibl
