#pragma once
// Per-device cache of the GPU objects a renderer makes once: shader modules,
// bind-group layouts, pipeline layouts, render and compute pipelines and
// samplers. Each object is keyed by the plain struct that defines it (label
// included) and kept until the cache is dropped. Per-call work (buffers,
// textures, bind groups of per-call resources, recording) stays with the caller.
//
//   gpu::PipelineCache& cache = *ctx.cache;   // one cache per device, beside it
//   auto module = cache.shader_module({"tile.shader", std::string(wgsl)});
//   if (!module) return module.error();
//   auto group = cache.bind_group_layout(
//       {"tile.bind_group_layout",
//        {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform}}});
//   auto layout = cache.pipeline_layout({"tile.pipeline_layout", {group->get()}});
//   auto pipeline = cache.render_pipeline({.label = "tile.pipeline", .layout = layout->get(),
//                                          .vertex_module = module->get(), .fragment_module = module->get(),
//                                          .targets = {{.format = WGPUTextureFormat_RGBA8Unorm}}});
//
// Every lookup returns a new reference to the cached object. Modules and
// layouts named inside a key must come from the same cache: one made for
// another device (or outside the cache) is refused, never matched. Creation
// runs inside an error scope; a failure comes back as the Error ("failed to
// create render pipeline \"tile.pipeline\": ...") and leaves nothing cached,
// so the next lookup tries again. Safe to share between threads: hits take a
// short lock, creations run one at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::gpu {

struct ShaderModuleKey {
  std::string label;
  std::string wgsl;
  bool operator==(const ShaderModuleKey&) const = default;
};

// One binding; exactly one of buffer, sampler, texture and storage_access is
// set (not BindingNotUsed).
struct LayoutEntry {
  uint32_t binding = 0;
  WGPUShaderStage visibility = WGPUShaderStage_None;
  WGPUBufferBindingType buffer = WGPUBufferBindingType_BindingNotUsed;
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;
  WGPUSamplerBindingType sampler = WGPUSamplerBindingType_BindingNotUsed;
  WGPUTextureSampleType texture = WGPUTextureSampleType_BindingNotUsed;
  bool multisampled = false;
  WGPUStorageTextureAccess storage_access = WGPUStorageTextureAccess_BindingNotUsed;
  WGPUTextureFormat storage_format = WGPUTextureFormat_Undefined;
  // Of texture and storage-texture bindings.
  WGPUTextureViewDimension view_dimension = WGPUTextureViewDimension_2D;
  bool operator==(const LayoutEntry&) const = default;
};

struct BindGroupLayoutKey {
  std::string label;
  std::vector<LayoutEntry> entries;
  bool operator==(const BindGroupLayoutKey&) const = default;
};

struct PipelineLayoutKey {
  std::string label;
  std::vector<WGPUBindGroupLayout> groups;  // from this cache, group 0 first
  bool operator==(const PipelineLayoutKey&) const = default;
};

struct VertexAttribute {
  WGPUVertexFormat format = WGPUVertexFormat_Float32x3;
  uint64_t offset = 0;
  uint32_t location = 0;
  bool operator==(const VertexAttribute&) const = default;
};

struct VertexBufferLayout {
  uint64_t stride = 0;
  WGPUVertexStepMode step_mode = WGPUVertexStepMode_Vertex;
  std::vector<VertexAttribute> attributes;
  bool operator==(const VertexBufferLayout&) const = default;
};

struct BlendComponent {
  WGPUBlendOperation operation = WGPUBlendOperation_Add;
  WGPUBlendFactor src = WGPUBlendFactor_One;
  WGPUBlendFactor dst = WGPUBlendFactor_Zero;
  bool operator==(const BlendComponent&) const = default;
};

struct Blend {
  BlendComponent color;
  BlendComponent alpha;
  bool operator==(const Blend&) const = default;
};

struct ColorTarget {
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  std::optional<Blend> blend;  // none: written as is
  WGPUColorWriteMask write_mask = WGPUColorWriteMask_All;
  bool operator==(const ColorTarget&) const = default;
};

// Depth testing; the stencil is unused (always passes, keeps, masks 0).
struct DepthState {
  WGPUTextureFormat format = WGPUTextureFormat_Depth24Plus;
  bool depth_write = true;
  WGPUCompareFunction compare = WGPUCompareFunction_Less;
  int32_t depth_bias = 0;
  float depth_bias_slope_scale = 0.0f;
  float depth_bias_clamp = 0.0f;
  bool operator==(const DepthState&) const = default;
};

// A WGSL `override` constant and its value.
struct OverrideConstant {
  std::string name;
  double value = 0.0;
  bool operator==(const OverrideConstant&) const = default;
};

struct RenderPipelineKey {
  std::string label;
  WGPUPipelineLayout layout = nullptr;        // from this cache
  WGPUShaderModule vertex_module = nullptr;   // from this cache
  std::string vertex_entry = "vs_main";
  std::vector<VertexBufferLayout> vertex_buffers;
  WGPUShaderModule fragment_module = nullptr;  // from this cache; null: no fragment stage
  std::string fragment_entry = "fs_main";
  std::vector<ColorTarget> targets;
  std::vector<OverrideConstant> constants;  // set on both stages
  WGPUPrimitiveTopology topology = WGPUPrimitiveTopology_TriangleList;
  WGPUIndexFormat strip_index_format = WGPUIndexFormat_Undefined;
  WGPUFrontFace front_face = WGPUFrontFace_CCW;
  WGPUCullMode cull_mode = WGPUCullMode_None;
  std::optional<DepthState> depth;
  uint32_t sample_count = 1;
  uint32_t sample_mask = 0xFFFFFFFFu;
  bool alpha_to_coverage = false;
  bool operator==(const RenderPipelineKey&) const = default;
};

struct ComputePipelineKey {
  std::string label;
  WGPUPipelineLayout layout = nullptr;  // from this cache
  WGPUShaderModule module = nullptr;    // from this cache
  std::string entry = "main";
  bool operator==(const ComputePipelineKey&) const = default;
};

struct SamplerKey {
  std::string label;
  WGPUAddressMode address_u = WGPUAddressMode_ClampToEdge;
  WGPUAddressMode address_v = WGPUAddressMode_ClampToEdge;
  WGPUAddressMode address_w = WGPUAddressMode_ClampToEdge;
  WGPUFilterMode mag_filter = WGPUFilterMode_Nearest;
  WGPUFilterMode min_filter = WGPUFilterMode_Nearest;
  WGPUMipmapFilterMode mipmap_filter = WGPUMipmapFilterMode_Nearest;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  WGPUCompareFunction compare = WGPUCompareFunction_Undefined;
  uint16_t max_anisotropy = 1;
  bool operator==(const SamplerKey&) const = default;
};

class PipelineCache {
 public:
  // The cache keeps a reference to `device`; every object it holds is made on it.
  explicit PipelineCache(Device device);
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;
  ~PipelineCache();

  const Device& device() const { return device_; }

  Expected<ShaderModule> shader_module(const ShaderModuleKey& key);
  Expected<BindGroupLayout> bind_group_layout(const BindGroupLayoutKey& key);
  Expected<PipelineLayout> pipeline_layout(const PipelineLayoutKey& key);
  Expected<RenderPipeline> render_pipeline(const RenderPipelineKey& key);
  Expected<ComputePipeline> compute_pipeline(const ComputePipelineKey& key);
  Expected<Sampler> sampler(const SamplerKey& key);

 private:
  struct Tables;
  Device device_;
  std::unique_ptr<Tables> tables_;
};

}  // namespace mervane::gpu
