/*
 * Turns a MaterialSet into GPU objects. load_material_layers decodes the images and picks the
 * layout. A 2-D array texture of that size is created, and every mip level of every layer is
 * written through the queue. The array view and the shared sampler are fetched last. Any GPU
 * failure becomes a Device error, and nothing is returned with it. MaterialGpuCache wraps the
 * upload behind a mutex, so the first successful result is kept and handed back to every later
 * caller.
 */
#include "terrain/material_set/material_upload.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "core/readback.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "terrain/material_set/material_layers.hpp"

namespace mervane::render {
namespace {

constexpr const char* kTextureLabel = "terrain.materials.albedo";
constexpr const char* kViewLabel = "terrain.materials.albedo.view";

}  // namespace

// The two keys differ only in label and maximum anisotropy (16 versus 1). Both repeat on all three
// axes and filter linearly within and between mip levels.
gpu::SamplerKey material_sampler_key(bool isotropic) {
  return {.label = isotropic ? "terrain.materials.albedo.isotropic_sampler" : "terrain.materials.albedo.sampler",
          .address_u = WGPUAddressMode_Repeat,
          .address_v = WGPUAddressMode_Repeat,
          .address_w = WGPUAddressMode_Repeat,
          .mag_filter = WGPUFilterMode_Linear,
          .min_filter = WGPUFilterMode_Linear,
          .mipmap_filter = WGPUMipmapFilterMode_Linear,
          .max_anisotropy = static_cast<uint16_t>(isotropic ? 1 : 16)};
}

Result<std::shared_ptr<const MaterialTextures>> upload_material_set(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                    const MaterialSet& set) {
  WGPUDevice device = cache.device().get();
  const MaterialLayers layers = load_material_layers(set);
  const MaterialLayout& l = layers.layout;

  // The sRGB format makes sampling return linear values. The texture's mip count comes from the
  // same layout that for_each_material_level walks, so every level written here exists.
  auto texture = gpu::create_texture(device, {.label = kTextureLabel,
                                              .width = l.width,
                                              .height = l.height,
                                              .depth_or_layers = l.layer_count,
                                              .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                              .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding,
                                              .mip_levels = l.mip_count});
  if (!texture) return RenderError::device(texture.error().message);

  // Rows go up with a stride padded to 256 bytes.
  std::vector<uint8_t> padded;
  // The first error is captured here because the callback cannot leave the outer loop. Once it is
  // set, the remaining callbacks return at once, and the loop stops before the next layer.
  std::optional<gpu::Error> failure;
  for (uint32_t k = 0; k < l.layer_count && !failure; ++k) {
    for_each_material_level(layers, k, [&](uint32_t level, const Rgba8Image& texels) {
      if (failure) return;
      // Example: a 512-wide level has 2048-byte rows, already a multiple of 256, and goes up
      // directly. A 32-wide level has 128-byte rows, which are copied into a 256-byte stride with
      // zeroed tails.
      const size_t row = size_t(texels.width) * 4;
      const size_t stride = padded_bytes_per_row(row);
      const uint8_t* data = texels.pixels.data();
      if (stride != row) {
        // The padded buffer is reused across levels; assign resizes it and zeroes it each time.
        padded.assign(stride * texels.height, 0);
        for (uint32_t y = 0; y < texels.height; ++y)
          std::memcpy(padded.data() + y * stride, texels.pixels.data() + y * row, row);
        data = padded.data();
      }
      // The byte count is stride times height, so the last row carries its padding too. Layer `k`
      // and `level` pick the destination slice and mip.
      auto ok = gpu::write_texture_2d(device, queue, texture->get(), data, stride * texels.height,
                                      static_cast<uint32_t>(stride), texels.width, texels.height, k, level);
      if (!ok) failure = gpu::Error{"failed to upload texture \"" + std::string(kTextureLabel) + "\" layer " +
                                    std::to_string(k) + " level " + std::to_string(level) + ": " +
                                    ok.error().message};
    });
  }
  if (failure) return RenderError::device(failure->message);

  auto view = gpu::create_view(texture->get(), kViewLabel, {.dimension = WGPUTextureViewDimension_2DArray});
  if (!view) return RenderError::device(view.error().message);
  // The upload always uses the anisotropic key; the isotropic one is never requested here.
  auto sampler = cache.sampler(material_sampler_key(false));
  if (!sampler) return RenderError::device(sampler.error().message);

  auto out = std::make_shared<MaterialTextures>();
  out->texture = std::move(texture).value();
  out->view = std::move(view).value();
  out->sampler = std::move(sampler).value();
  // Layer k sits at k / (n - 1): four layers give 0, 1/3, 2/3 and 1.
  out->layer_heights = material_layer_heights(l.layer_count);
  out->layer_count = l.layer_count;
  return std::shared_ptr<const MaterialTextures>(std::move(out));
}

// The lock is held through the whole upload, so a concurrent caller waits and then gets the kept
// textures instead of uploading a second time.
Result<std::shared_ptr<const MaterialTextures>> MaterialGpuCache::get(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                      const MaterialSet& set) {
  std::lock_guard lock(mutex_);
  if (textures_) return textures_;
  auto uploaded = upload_material_set(cache, queue, set);
  if (uploaded) textures_ = uploaded.value();
  return uploaded;
}

// Never uploads; it only reports what get has already kept.
std::shared_ptr<const MaterialTextures> MaterialGpuCache::peek() const {
  std::lock_guard lock(mutex_);
  return textures_;
}

}  // namespace mervane::render
