/*
 * Builds the compute pipelines, bind group layouts and samplers of the image-based lighting once
 * per device and hands out one shared, immutable copy. build() compiles three shader programs,
 * each prefixed with the common precompute source. It then creates every layout, pipeline and
 * sampler inside one error scope, so a failure in any of them comes back as a single error.
 * ibl_pipelines() guards a process-wide map from device handle to result with a mutex, keeps a
 * reference on the device for each entry, and stores only successful builds.
 */
#include "core/ibl/pipelines.hpp"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::ibl {
namespace {

// Visible to compute only: a uniform buffer with no minimum size and no dynamic offset set.
WGPUBindGroupLayoutEntry uniform_entry(uint32_t binding) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = WGPUShaderStage_Compute;
  e.buffer.type = WGPUBufferBindingType_Uniform;
  return e;
}

// A filterable float texture, single-sampled; the caller picks the stage and the view dimension
// (2D or cube).
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, WGPUShaderStage stage, WGPUTextureViewDimension dim) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = stage;
  e.texture.sampleType = WGPUTextureSampleType_Float;
  e.texture.viewDimension = dim;
  e.texture.multisampled = false;
  return e;
}

WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding, WGPUShaderStage stage) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = stage;
  e.sampler.type = WGPUSamplerBindingType_Filtering;
  return e;
}

// A write-only RGBA16Float storage texture for compute; the caller picks the view dimension.
WGPUBindGroupLayoutEntry storage_entry(uint32_t binding, WGPUTextureViewDimension dim) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = WGPUShaderStage_Compute;
  e.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
  e.storageTexture.format = WGPUTextureFormat_RGBA16Float;
  e.storageTexture.viewDimension = dim;
  return e;
}

// The entry count comes from the array's size N, so the layout always describes exactly the
// entries passed.
template <size_t N>
gpu::BindGroupLayout make_layout(WGPUDevice device, std::string_view label,
                                 const std::array<WGPUBindGroupLayoutEntry, N>& entries) {
  WGPUBindGroupLayoutDescriptor d{};
  d.label = gpu::sv(label);
  d.entryCount = N;
  d.entries = entries.data();
  return gpu::BindGroupLayout(wgpuDeviceCreateBindGroupLayout(device, &d));
}

// One bind group layout at group 0. The pipeline layout wrapper is released when this returns,
// after the pipeline has been created from it.
gpu::ComputePipeline make_pipeline(WGPUDevice device, std::string_view label, std::string_view layout_label,
                                   WGPUBindGroupLayout group, WGPUShaderModule module, std::string_view entry) {
  WGPUPipelineLayoutDescriptor pl{};
  pl.label = gpu::sv(layout_label);
  pl.bindGroupLayoutCount = 1;
  pl.bindGroupLayouts = &group;
  gpu::PipelineLayout layout(wgpuDeviceCreatePipelineLayout(device, &pl));
  WGPUComputePipelineDescriptor d{};
  d.label = gpu::sv(label);
  d.layout = layout.get();
  d.compute.module = module;
  d.compute.entryPoint = gpu::sv(entry);
  return gpu::ComputePipeline(wgpuDeviceCreateComputePipeline(device, &d));
}

// Only the U address mode varies per sampler; V and W clamp to the edge and all filtering is
// linear. max_lod caps the mip level sampled: 16 by default, 32 for the environment sampler.
gpu::Sampler make_sampler(WGPUDevice device, std::string_view label, WGPUAddressMode u, float max_lod = 16.0f) {
  WGPUSamplerDescriptor d{};
  d.label = gpu::sv(label);
  d.addressModeU = u;
  d.addressModeV = WGPUAddressMode_ClampToEdge;
  d.addressModeW = WGPUAddressMode_ClampToEdge;
  d.magFilter = WGPUFilterMode_Linear;
  d.minFilter = WGPUFilterMode_Linear;
  d.mipmapFilter = WGPUMipmapFilterMode_Linear;
  d.lodMinClamp = 0.0f;
  d.lodMaxClamp = max_lod;
  d.compare = WGPUCompareFunction_Undefined;
  d.maxAnisotropy = 1;
  return gpu::Sampler(wgpuDeviceCreateSampler(device, &d));
}

// One precompute program: the shared declarations, a line feed, its own source.
gpu::Expected<gpu::ShaderModule> program(WGPUDevice device, std::string_view label, std::string_view name) {
  // Both sources are copied into one string; the line feed keeps the last line of the common part
  // from joining the first line of the program.
  const std::string text = std::string(shaders::source("ibl/common.precompute.wgsl")) + "\n" +
                           std::string(shaders::source(name));
  return gpu::create_shader_module(device, label, text);
}

// Shader compilation errors return first, before any layout exists; the creations after that are
// not checked one by one, because the error scope collects them.
gpu::Expected<std::shared_ptr<const IblPipelines>> build(WGPUDevice device) {
  auto equirect = program(device, "ibl.precompute.shader.equirect", "ibl/equirect.precompute.wgsl");
  if (!equirect) return equirect.error();
  auto prefilter = program(device, "ibl.precompute.shader.prefilter", "ibl/prefilter.precompute.wgsl");
  if (!prefilter) return prefilter.error();
  auto brdf = program(device, "ibl.precompute.shader.brdf", "ibl/brdf.precompute.wgsl");
  if (!brdf) return brdf.error();

  // Everything created from here until finish() reports into this scope. An error it reports turns
  // the whole build into an error, and the partly built IblPipelines is dropped.
  gpu::ErrorScope scope(device);
  auto p = std::make_shared<IblPipelines>();
  constexpr auto kCompute = WGPUShaderStage_Compute;
  constexpr auto kFragment = WGPUShaderStage_Fragment;
  // Bindings 0 to 3: the parameters, the 2D source image, its sampler and a storage target written
  // as a 2D array.
  p->equirect_layout = make_layout(device, "ibl.precompute.equirect.layout",
                                   std::array{uniform_entry(0), texture_entry(1, kCompute, WGPUTextureViewDimension_2D),
                                              sampler_entry(2, kCompute), storage_entry(3, WGPUTextureViewDimension_2DArray)});
  // The same as the equirect layout except that the source is a cube texture; the irradiance and
  // specular pipelines below both use it.
  p->convolve_layout = make_layout(device, "ibl.precompute.convolve.layout",
                                   std::array{uniform_entry(0), texture_entry(1, kCompute, WGPUTextureViewDimension_Cube),
                                              sampler_entry(2, kCompute), storage_entry(3, WGPUTextureViewDimension_2DArray)});
  p->brdf_layout = make_layout(device, "ibl.precompute.brdf.layout",
                               std::array{uniform_entry(0), storage_entry(1, WGPUTextureViewDimension_2D)});
  // Fragment-visible, for rendering: two cube maps, one sampler and a 2D texture, at bindings 0 to
  // 3.
  p->runtime_layout = make_layout(device, "ibl.runtime.pbr.layout",
                                  std::array{texture_entry(0, kFragment, WGPUTextureViewDimension_Cube),
                                             texture_entry(1, kFragment, WGPUTextureViewDimension_Cube),
                                             sampler_entry(2, kFragment),
                                             texture_entry(3, kFragment, WGPUTextureViewDimension_2D)});
  p->equirect_pipeline = make_pipeline(device, "ibl.precompute.pipeline.equirect", "ibl.precompute.layout.equirect",
                                       p->equirect_layout.get(), equirect->get(), "cs_equirect_to_cubemap");
  // Irradiance and specular come from the same prefilter module and layout and differ only in
  // their entry point.
  p->irradiance_pipeline =
      make_pipeline(device, "ibl.precompute.pipeline.irradiance", "ibl.precompute.layout.irradiance",
                    p->convolve_layout.get(), prefilter->get(), "cs_irradiance_convolve");
  p->specular_pipeline = make_pipeline(device, "ibl.precompute.pipeline.specular", "ibl.precompute.layout.specular",
                                       p->convolve_layout.get(), prefilter->get(), "cs_specular_prefilter");
  p->brdf_pipeline = make_pipeline(device, "ibl.precompute.pipeline.brdf", "ibl.precompute.layout.brdf",
                                   p->brdf_layout.get(), brdf->get(), "cs_brdf_lut");
  p->runtime_sampler = make_sampler(device, "ibl.runtime.sampler", WGPUAddressMode_ClampToEdge);
  p->equirect_sampler = make_sampler(device, "ibl.precompute.equirect.sampler", WGPUAddressMode_Repeat);
  p->env_sampler = make_sampler(device, "ibl.env.sampler", WGPUAddressMode_ClampToEdge, 32.0f);
  // The message keeps the scope's text after a fixed prefix.
  if (auto e = scope.finish()) return gpu::Error{"failed to create the IBL precompute pipelines: " + e->message};
  // Converted to a pointer to const, so callers sharing the result can't modify it.
  return std::shared_ptr<const IblPipelines>(std::move(p));
}

// One cached result; the map key is the raw device handle.
struct DeviceEntry {
  gpu::Device device;  // keeps the device alive, so its address is never reused
  std::shared_ptr<const IblPipelines> pipelines;
};

}  // namespace

gpu::Expected<std::shared_ptr<const IblPipelines>> ibl_pipelines(WGPUDevice device) {
  // Kept for the process and never destroyed, so nothing is released
  // while the GPU library shuts down.
  static std::mutex mutex;
  // Lookup, build and insertion all happen under the lock, so two threads asking for the same new
  // device build it only once.
  static auto* built = new std::map<WGPUDevice, DeviceEntry>;
  std::lock_guard lock(mutex);
  if (auto it = built->find(device); it != built->end()) return it->second.pipelines;
  auto p = build(device);
  if (!p) return p.error();
  // The added reference is the one the entry's gpu::Device keeps. It is taken only after a
  // successful build, so a failed build holds nothing.
  wgpuDeviceAddRef(device);
  built->emplace(device, DeviceEntry{gpu::Device(device), *p});
  // Every later call for this device returns this same object.
  return *p;
}

}  // namespace mervane::ibl
