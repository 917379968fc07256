/*
 * Implements the IblRenderer size queries and the functions that create a renderer and change its
 * quality or base resolution. Size queries prefer the per-map overrides to the quality table; the
 * setters edit base_resolution and the CPU parameter block, clear resources_ready and clear the
 * cache key, leaving the GPU copy to write_uniforms.
 */
#include "lighting/ibl/renderer.hpp"

#include <algorithm>
#include <bit>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::ibl {

uint32_t IblRenderer::irradiance_size() const {
  return irradiance_size_override.value_or(quality_sizes(quality).irradiance);
}

uint32_t IblRenderer::specular_size() const {
  return specular_size_override.value_or(quality_sizes(quality).specular);
}

// Example: Low (5 levels), max_mip_levels 5, face 128: bit_width(128) = 8, so 5 levels; a face
// override of 8 gives bit_width 4 and 4 levels (8, 4, 2, 1).
uint32_t IblRenderer::specular_mips() const {
  const uint32_t wanted = std::max(1u, std::min(quality_sizes(quality).mips, uniforms.max_mip_levels));
  const uint32_t possible = static_cast<uint32_t>(std::bit_width(std::max(specular_size(), 1u)));
  return std::min(wanted, possible);
}

uint32_t IblRenderer::brdf_size() const {
  // Overrides below 16 are raised to 16.
  return brdf_size_override ? std::max(*brdf_size_override, 16u) : kBrdfSize;
}

void IblRenderer::forget_cache_key() {
  if (cache) cache->cache_key.reset();
}

// The parameter buffer starts with the quality's env_size and level count; no textures exist until
// an upload or ensure_ibl_resources.
Result<IblRenderer, std::string> create_ibl_renderer(gpu::PipelineCache& cache, IblQuality quality) {
  WGPUDevice device = cache.device().get();
  auto programs = ibl_pipelines(cache);
  if (!programs) return programs.error().message;
  IblRenderer r;
  r.programs = std::move(*programs);
  r.quality = quality;
  const QualitySizes sizes = quality_sizes(quality);
  r.uniforms.env_size = sizes.specular;
  r.uniforms.max_mip_levels = sizes.mips;
  r.base_resolution = sizes.specular;

  auto buffer = gpu::create_buffer_with_data(device, "ibl.prefilter.uniforms", &r.uniforms,
                                             sizeof(PrefilterUniforms),
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error().message;
  r.uniform_buffer = std::move(*buffer);
  return r;
}

void set_ibl_base_resolution(IblRenderer& r, uint32_t resolution) {
  const uint32_t value = std::max(resolution, 16u);
  r.base_resolution = value;
  r.uniforms.env_size = value;
  r.resources_ready = false;
  r.forget_cache_key();
}

void apply_ibl_quality(IblRenderer& r, IblQuality quality) {
  // An unchanged quality keeps the built maps and resources_ready as they are.
  if (quality == r.quality) return;
  r.quality = quality;
  const QualitySizes sizes = quality_sizes(quality);
  r.base_resolution = sizes.specular;
  r.uniforms.env_size = sizes.specular;
  r.uniforms.max_mip_levels = sizes.mips;
  r.uniforms.brdf_size = kBrdfSize;
  r.resources_ready = false;
  r.forget_cache_key();
}

void write_uniforms(IblRenderer& r, WGPUQueue queue) {
  gpu::write_buffer(queue, r.uniform_buffer.get(), 0, &r.uniforms, sizeof(PrefilterUniforms));
}

}  // namespace mervane::ibl
