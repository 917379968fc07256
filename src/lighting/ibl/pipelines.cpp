/*
 * Builds the GPU objects the IBL passes use through the shared pipeline cache: three shader
 * modules, four bind group layouts, four compute pipelines and three samplers, gathered into one
 * IblPipelines. Each precompute program is the common precompute source joined to its own file.
 * Local factories describe the layout entries and samplers, and take and compute either move a
 * cache result into the struct or hand back its error. ibl_pipelines therefore stops at the first
 * failure and returns either a complete set or that error.
 */
#include "lighting/ibl/pipelines.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "shaders/registry.hpp"

namespace mervane::ibl {
namespace {

constexpr auto kCompute = WGPUShaderStage_Compute;
constexpr auto kFragment = WGPUShaderStage_Fragment;

gpu::LayoutEntry uniform_entry(uint32_t binding) {
  // Uniform buffers here are visible to compute only.
  return {.binding = binding, .visibility = kCompute, .buffer = WGPUBufferBindingType_Uniform};
}

// Float-sampled textures, visible to the given stage: compute for the precompute layouts, fragment
// for the runtime layout.
gpu::LayoutEntry texture_entry(uint32_t binding, WGPUShaderStage stage, WGPUTextureViewDimension dim) {
  return {.binding = binding, .visibility = stage, .texture = WGPUTextureSampleType_Float, .view_dimension = dim};
}

// Filtering samplers, matching the linear samplers made below.
gpu::LayoutEntry sampler_entry(uint32_t binding, WGPUShaderStage stage) {
  return {.binding = binding, .visibility = stage, .sampler = WGPUSamplerBindingType_Filtering};
}

// Write-only storage in RGBA16Float, the format of the textures the passes fill.
gpu::LayoutEntry storage_entry(uint32_t binding, WGPUTextureViewDimension dim) {
  return {.binding = binding,
          .visibility = kCompute,
          .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = WGPUTextureFormat_RGBA16Float,
          .view_dimension = dim};
}

// Linear filtering everywhere, clamp to edge on v and w, no comparison, anisotropy 1.
gpu::SamplerKey linear_sampler(std::string_view label, WGPUAddressMode u, float max_lod) {
  // Only the u address mode and lod_max vary between callers; lod_max caps the mip level that can
  // be sampled.
  return {.label = std::string(label),
          .address_u = u,
          .address_v = WGPUAddressMode_ClampToEdge,
          .address_w = WGPUAddressMode_ClampToEdge,
          .mag_filter = WGPUFilterMode_Linear,
          .min_filter = WGPUFilterMode_Linear,
          .mipmap_filter = WGPUMipmapFilterMode_Linear,
          .lod_min = 0.0f,
          .lod_max = max_lod,
          .compare = WGPUCompareFunction_Undefined,
          .max_anisotropy = 1};
}

// One precompute program: the shared declarations, a line feed, its own source.
gpu::ShaderModuleKey program(std::string_view label, std::string_view name) {
  // The line feed keeps the last line of the common source apart from the first line of the
  // program's own file.
  return {std::string(label), std::string(shaders::source("lighting/ibl/common.precompute.wgsl")) + "\n" +
                                  std::string(shaders::source(name))};
}

// Stores a cache lookup's object in `out`, or returns its error.
template <class T>
std::optional<gpu::Error> take(T& out, gpu::Expected<T> made) {
  // On an error `out` is left untouched.
  if (!made) return made.error();
  out = std::move(made).value();
  return std::nullopt;
}

std::optional<gpu::Error> compute(gpu::PipelineCache& cache, gpu::ComputePipeline& out, std::string_view label,
                                  std::string_view layout_label, const gpu::BindGroupLayout& group,
                                  const gpu::ShaderModule& module, std::string_view entry) {
  // Each pipeline gets a layout holding only `group`, at index 0, where submit_dispatch binds its
  // group.
  auto layout = cache.pipeline_layout({std::string(layout_label), {group.get()}});
  if (!layout) return layout.error();
  return take(out, cache.compute_pipeline({.label = std::string(label),
                                           .layout = layout->get(),
                                           .module = module.get(),
                                           .entry = std::string(entry)}));
}

}  // namespace

gpu::Expected<IblPipelines> ibl_pipelines(gpu::PipelineCache& cache) {
  // All modules are made before any layout; a failure here returns before other objects are built.
  auto equirect = cache.shader_module(program("ibl.precompute.shader.equirect", "lighting/ibl/equirect.precompute.wgsl"));
  if (!equirect) return equirect.error();
  // The prefilter module serves both the irradiance and the specular pipelines, through different
  // entry points.
  auto prefilter = cache.shader_module(program("ibl.precompute.shader.prefilter", "lighting/ibl/prefilter.precompute.wgsl"));
  if (!prefilter) return prefilter.error();
  auto brdf = cache.shader_module(program("ibl.precompute.shader.brdf", "lighting/ibl/brdf.precompute.wgsl"));
  if (!brdf) return brdf.error();

  constexpr auto k2D = WGPUTextureViewDimension_2D;
  constexpr auto kCube = WGPUTextureViewDimension_Cube;
  constexpr auto k2DArray = WGPUTextureViewDimension_2DArray;
  IblPipelines p;
  // Equirect and convolve layouts differ only in binding 1, a 2-D source image versus a cube; both
  // write a 2-D array view so each face is one layer.
  if (auto e = take(p.equirect_layout,
                    cache.bind_group_layout({"ibl.precompute.equirect.layout",
                                             {uniform_entry(0), texture_entry(1, kCompute, k2D),
                                              sampler_entry(2, kCompute), storage_entry(3, k2DArray)}})))
    return *e;
  if (auto e = take(p.convolve_layout,
                    cache.bind_group_layout({"ibl.precompute.convolve.layout",
                                             {uniform_entry(0), texture_entry(1, kCompute, kCube),
                                              sampler_entry(2, kCompute), storage_entry(3, k2DArray)}})))
    return *e;
  // The BRDF table reads no texture: only uniforms and a single 2-D storage target.
  if (auto e = take(p.brdf_layout, cache.bind_group_layout(
                                       {"ibl.precompute.brdf.layout", {uniform_entry(0), storage_entry(1, k2D)}})))
    return *e;
  // For fragment shading: cubes at 0 and 1, a sampler at 2 and a 2-D texture at 3.
  if (auto e = take(p.runtime_layout,
                    cache.bind_group_layout({"ibl.runtime.pbr.layout",
                                             {texture_entry(0, kFragment, kCube), texture_entry(1, kFragment, kCube),
                                              sampler_entry(2, kFragment), texture_entry(3, kFragment, k2D)}})))
    return *e;
  if (auto e = compute(cache, p.equirect_pipeline, "ibl.precompute.pipeline.equirect",
                       "ibl.precompute.layout.equirect", p.equirect_layout, *equirect, "cs_equirect_to_cubemap"))
    return *e;
  // Irradiance and specular share convolve_layout and the prefilter module and differ only in
  // entry point.
  if (auto e = compute(cache, p.irradiance_pipeline, "ibl.precompute.pipeline.irradiance",
                       "ibl.precompute.layout.irradiance", p.convolve_layout, *prefilter, "cs_irradiance_convolve"))
    return *e;
  if (auto e = compute(cache, p.specular_pipeline, "ibl.precompute.pipeline.specular",
                       "ibl.precompute.layout.specular", p.convolve_layout, *prefilter, "cs_specular_prefilter"))
    return *e;
  if (auto e = compute(cache, p.brdf_pipeline, "ibl.precompute.pipeline.brdf", "ibl.precompute.layout.brdf",
                       p.brdf_layout, *brdf, "cs_brdf_lut"))
    return *e;
  if (auto e = take(p.runtime_sampler,
                    cache.sampler(linear_sampler("ibl.runtime.sampler", WGPUAddressMode_ClampToEdge, 16.0f))))
    return *e;
  // Repeat on u lets horizontal coordinates wrap around the equirect image's width instead of
  // clamping at its edges.
  if (auto e = take(p.equirect_sampler, cache.sampler(linear_sampler("ibl.precompute.equirect.sampler",
                                                                     WGPUAddressMode_Repeat, 16.0f))))
    return *e;
  // Like the runtime sampler except that lod_max is 32 instead of 16.
  if (auto e = take(p.env_sampler,
                    cache.sampler(linear_sampler("ibl.env.sampler", WGPUAddressMode_ClampToEdge, 32.0f))))
    return *e;
  return p;
}

}  // namespace mervane::ibl
