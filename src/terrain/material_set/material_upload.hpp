#pragma once
// The GPU half of the material upload: the layers of a MaterialSet as one
// Rgba8UnormSrgb texture array "terrain.materials.albedo" with full mip
// chains, its 2-D-array view and a repeating, trilinear sampler with
// anisotropy 16 (from the device's pipeline cache). A set uploads once, on
// its first draw, and keeps the result in its GPU cache for every later draw
// on any renderer.
//
//   auto tex = set.gpu_cache->get(*ctx.cache, queue, set);
//   if (!tex) return tex.error();              // a GPU failure; retried next time
//   bind((*tex)->view, (*tex)->sampler); shading.layer_heights = (*tex)->layer_heights;
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "terrain/material_set/material_set.hpp"
#include "util/error.hpp"

namespace mervane::render {

struct MaterialTextures {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
  std::array<float, 4> layer_heights{0, 0, 0, 0};
  uint32_t layer_count = 1;
};

// The set's sampler "terrain.materials.albedo.sampler", or with `isotropic`
// the same without anisotropy ("terrain.materials.albedo.isotropic_sampler").
gpu::SamplerKey material_sampler_key(bool isotropic);

// Unreadable images never fail the upload (their layers are solid); only the
// GPU can, with a Device error naming the failed object.
Result<std::shared_ptr<const MaterialTextures>> upload_material_set(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                    const MaterialSet& set);

// Set-once cell of a set's textures. The first successful upload is kept;
// a failed one is not, so a later draw tries again.
class MaterialGpuCache {
 public:
  Result<std::shared_ptr<const MaterialTextures>> get(gpu::PipelineCache& cache, WGPUQueue queue, const MaterialSet& set);
  // The kept textures, or null before the first successful upload.
  std::shared_ptr<const MaterialTextures> peek() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const MaterialTextures> textures_;
};

}  // namespace mervane::render
