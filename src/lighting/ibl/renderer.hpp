#pragma once
// IblRenderer: the image-based-lighting state one owner keeps on one device:
// the environment cube and its derived maps (irradiance cube, prefiltered
// specular cube, BRDF table), the parameter block of the precompute passes,
// the optional on-disk cache settings and the runtime bind group that
// lighting shaders read. The programs, layouts and samplers are the device's
// shared ones, from its pipeline cache (pipelines.hpp).
//
//   auto r = create_ibl_renderer(*ctx.cache, IblQuality::Low);
//   upload_environment(*r, device, queue, pixels, w, h);   // environment.hpp
//   ensure_ibl_resources(*r, device, queue);               // resources.hpp
//   ... bind r->runtime_bind_group (layout r->programs.runtime_layout) ...
//
// Operations return a message text on failure; the owner adds its prefix.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/handle.hpp"
#include "lighting/ibl/pipelines.hpp"
#include "lighting/ibl/quality.hpp"
#include "util/error.hpp"

namespace mervane::ibl {

using Status = Result<void, std::string>;

struct IblCacheConfig {
  std::string cache_dir;                 // as given, may be relative
  std::string hdr_path;                  // canonical HDR path text (enters the key)
  std::optional<std::string> cache_key;  // 64 lowercase hex digits once computed
  uint32_t hdr_width = 0;                // size of the last environment uploaded since configuring
  uint32_t hdr_height = 0;
};

struct IblRenderer {
  std::optional<IblCacheConfig> cache;
  std::optional<uint32_t> specular_size_override;
  std::optional<uint32_t> irradiance_size_override;
  std::optional<uint32_t> brdf_size_override;
  gpu::Texture environment_equirect;
  gpu::Texture environment_cube;
  gpu::Texture irradiance_cube;
  gpu::Texture specular_cube;
  gpu::Texture brdf_lut;
  IblPipelines programs;
  gpu::Buffer uniform_buffer;  // "ibl.prefilter.uniforms", 48 bytes
  PrefilterUniforms uniforms;
  gpu::TextureView environment_view;
  gpu::TextureView irradiance_view;
  gpu::TextureView specular_view;
  gpu::TextureView brdf_view;
  gpu::BindGroup runtime_bind_group;  // "ibl.runtime.pbr.bind_group"
  uint32_t base_resolution = 0;
  bool resources_ready = false;
  IblQuality quality = IblQuality::Low;

  // The sizes the precompute passes produce: the overrides when present,
  // else the quality's table.
  uint32_t irradiance_size() const;
  uint32_t specular_size() const;
  uint32_t specular_mips() const;  // max(1, min(quality + 5, uniforms.max_mip_levels)), within the face size
  uint32_t brdf_size() const;

  // Clears the cache key when a cache is configured.
  void forget_cache_key();
};

// Takes the programs from the device's pipeline cache (made there on first
// use) and makes the parameter buffer on its device; no textures. Fails only
// with a GPU error.
Result<IblRenderer, std::string> create_ibl_renderer(gpu::PipelineCache& cache, IblQuality quality);

// Environment cube size of the next upload: max(resolution, 16).
void set_ibl_base_resolution(IblRenderer& r, uint32_t resolution);

// Switches the quality and the sizes that follow from it; a no-op for the
// current quality.
void apply_ibl_quality(IblRenderer& r, IblQuality quality);

// Writes the CPU copy of the parameter block to the GPU buffer.
void write_uniforms(IblRenderer& r, WGPUQueue queue);

}  // namespace mervane::ibl
