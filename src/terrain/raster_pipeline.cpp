/*
 * Builds the raster terrain pipeline and its per-tile bind group through the device's pipeline
 * cache. create_terrain_pipeline checks the colour, normal and depth formats and the sample count
 * against the adapter, then fetches six bind group layouts, a pipeline layout of four or six
 * groups chosen by the device's bind group limit, the matching shader variant and the render
 * pipeline, storing each handle in the returned TerrainPipeline. create_tile_bind_group later
 * binds buffers against that result's tile layout.
 */
#include "terrain/raster_pipeline.hpp"

#include <algorithm>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/format_caps.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "shaders/assembly.hpp"

namespace mervane::terrain {
namespace {

constexpr WGPUShaderStage kVF = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
constexpr WGPUShaderStage kF = WGPUShaderStage_Fragment;

bool is_depth_format(WGPUTextureFormat f) {
  switch (f) {
    case WGPUTextureFormat_Depth16Unorm:
    case WGPUTextureFormat_Depth24Plus:
    case WGPUTextureFormat_Depth24PlusStencil8:
    case WGPUTextureFormat_Depth32Float:
    case WGPUTextureFormat_Depth32FloatStencil8:
      return true;
    default:
      return false;
  }
}

// Lists the power-of-two sample counts 1 to 16 whose bit is set in mask: 0b0101 gives [1, 4] and 0
// gives []. out.size() > 1 means an entry already follows the opening bracket, so a separator is
// needed.
std::string supported_counts(uint32_t mask) {
  std::string out = "[";
  for (uint32_t n = 1; n <= 16; n <<= 1) {
    if (!(mask & n)) continue;
    if (out.size() > 1) out += ", ";
    out += std::to_string(n);
  }
  return out + "]";
}

// Refuses what the GPU would reject, before anything is created.
gpu::Status check_request(WGPUAdapter adapter, WGPUTextureFormat color_format, uint32_t samples,
                          std::optional<WGPUTextureFormat> depth_format) {
  if (depth_format && !is_depth_format(*depth_format))
    return gpu::Error{"terrain pipeline: " + gpu::texture_format_name(*depth_format) + " is not a depth format"};
  // RGBA16Float is the second render target, matching TerrainPipeline::normal_format. Slot 2 holds
  // Undefined when there is no depth format and the loop skips it, so it is never queried.
  const WGPUTextureFormat formats[] = {color_format, WGPUTextureFormat_RGBA16Float,
                                       depth_format.value_or(WGPUTextureFormat_Undefined)};
  for (size_t i = 0; i < std::size(formats); ++i) {
    const WGPUTextureFormat f = formats[i];
    if (i == 2 && !depth_format) continue;
    const gpu::FormatCaps caps = gpu::format_caps(adapter, f);
    if (!caps.render_attachment)
      return gpu::Error{"terrain pipeline: " + gpu::texture_format_name(f) + " is not renderable"};
    // The first format that is not renderable or refuses the sample count ends the check, naming
    // the format and the counts it does accept, such as (supported: [1, 4]).
    if (!caps.supports_samples(samples))
      return gpu::Error{"terrain pipeline: sample count " + std::to_string(samples) + " not supported for " +
                        gpu::texture_format_name(f) + " (supported: " + supported_counts(caps.sample_counts) + ")"};
  }
  return {};
}

gpu::LayoutEntry uniform(uint32_t binding, WGPUShaderStage vis) {
  return {.binding = binding, .visibility = vis, .buffer = WGPUBufferBindingType_Uniform};
}
gpu::LayoutEntry block(uint32_t binding, WGPUShaderStage vis) {
  return {.binding = binding, .visibility = vis, .buffer = WGPUBufferBindingType_ReadOnlyStorage};
}
// filterable false gives an unfilterable float texture and sampler's filtering false a
// non-filtering sampler; the height group passes one flag to both so the pair stays compatible.
gpu::LayoutEntry texture(uint32_t binding, WGPUShaderStage vis, bool filterable = true) {
  return {.binding = binding,
          .visibility = vis,
          .texture = filterable ? WGPUTextureSampleType_Float : WGPUTextureSampleType_UnfilterableFloat};
}
gpu::LayoutEntry sampler(uint32_t binding, WGPUShaderStage vis, bool filtering = true) {
  return {.binding = binding,
          .visibility = vis,
          .sampler = filtering ? WGPUSamplerBindingType_Filtering : WGPUSamplerBindingType_NonFiltering};
}

}  // namespace

gpu::Expected<TerrainPipeline> create_terrain_pipeline(gpu::PipelineCache& cache, WGPUAdapter adapter,
                                                       WGPUTextureFormat color_format, uint32_t sample_count,
                                                       std::optional<WGPUTextureFormat> depth_format,
                                                       bool height_filterable) {
  TerrainPipeline out;
  // A requested count of 0 becomes 1; that value is what check_request and the pipeline use, and
  // nothing is fetched from the cache until the check passes.
  out.sample_count = std::max(1u, sample_count);
  out.depth_format = depth_format;
  if (auto ok = check_request(adapter, color_format, out.sample_count, depth_format); !ok) return ok.error();

  const WGPUDevice device = cache.device().get();
  // Full needs room for kRasterGroupCount (six) groups; a device allowing only four gets the
  // minimal variant.
  out.full = gpu::device_limits(device).maxBindGroups >= kRasterGroupCount;
  // Both shader variants declare one lookup texture, so the lookup table is
  // always bound singly, whatever array features the device offers.
  out.lut_array = false;
  out.lut_binding_count = 1;

  // All six layouts are fetched even for the minimal variant, each stored through the slot at the
  // same index in slots below, so both arrays must keep this order. The tile group's binding 1 is
  // the page table's read-only storage buffer; the reflection group's binding 3 is a depth
  // texture.
  const gpu::BindGroupLayoutKey keys[] = {
      {"qz.Terrain.bgl.globals", {block(0, kVF), block(1, kF)}},
      {"qz.Terrain.bgl.height", {texture(0, kVF, height_filterable), sampler(1, kVF, height_filterable)}},
      {"qz.Terrain.bgl.tile",
       {uniform(0, kVF),
        {.binding = 1, .visibility = kVF, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        uniform(2, kVF),
        uniform(3, kVF)}},
      {"qz.Terrain.bgl.lut.single", {texture(0, kF), sampler(1, kF)}},
      {"qz.Terrain.bgl.cloud_shadows", {texture(0, kF), sampler(1, kF)}},
      {"qz.Terrain.bgl.reflection",
       {block(0, kVF), texture(1, kF), sampler(2, kF),
        {.binding = 3, .visibility = kF, .texture = WGPUTextureSampleType_Depth}}},
  };
  gpu::BindGroupLayout* slots[] = {&out.globals_layout, &out.height_layout,        &out.tile_layout,
                                   &out.lut_layout,     &out.cloud_shadows_layout, &out.reflection_layout};
  for (size_t i = 0; i < std::size(keys); ++i) {
    auto layout = cache.bind_group_layout(keys[i]);
    if (!layout) return layout.error();
    *slots[i] = std::move(layout).value();
  }

  // Group indices follow this list, not the keys array: globals 0, height 1, lut 2, tile 3; the
  // full variant appends cloud shadows as 4 and reflection as 5.
  gpu::PipelineLayoutKey layout_key{"qz.Terrain.pipelineLayout",
                                    {out.globals_layout.get(), out.height_layout.get(), out.lut_layout.get(),
                                     out.tile_layout.get()}};
  if (out.full) {
    layout_key.groups.push_back(out.cloud_shadows_layout.get());
    layout_key.groups.push_back(out.reflection_layout.get());
  }
  auto layout = cache.pipeline_layout(layout_key);
  if (!layout) return layout.error();

  // Label and source follow the same full flag as the layout, so the full layout is paired with
  // the full shader and the minimal one with the minimal shader.
  const char* label = out.full ? "qz.Terrain.shader.full" : "qz.Terrain.shader.minimal";
  const char* source = out.full ? "terrain/raster.full.wgsl" : "terrain/raster.minimal.wgsl";
  auto module = cache.shader_module({label, shaders::assemble(source)});
  if (!module) return module.error();

  // One vertex buffer of 16-byte TerrainVertex: pos_xy at offset 0 as location 0, uv at offset 8
  // as location 1. The colour targets are the caller's format then normal_format; front faces are
  // counter-clockwise and back faces are culled.
  gpu::RenderPipelineKey key{
      .label = "qz.Terrain.pipeline",
      .layout = layout->get(),
      .vertex_module = module->get(),
      .vertex_buffers = {{.stride = sizeof(TerrainVertex),
                          .attributes = {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}},
      .fragment_module = module->get(),
      .targets = {{.format = color_format}, {.format = out.normal_format}},
      .front_face = WGPUFrontFace_CCW,
      .cull_mode = WGPUCullMode_Back,
      .sample_count = out.sample_count,
  };
  // Without a depth format the pipeline has no depth state; with one, depth is written and a
  // fragment passes when its depth is less than or equal to the stored value.
  if (depth_format)
    key.depth = gpu::DepthState{.format = *depth_format, .depth_write = true, .compare = WGPUCompareFunction_LessEqual};
  auto pipeline = cache.render_pipeline(key);
  if (!pipeline) return pipeline.error();
  out.pipeline = std::move(pipeline).value();
  return out;
}

gpu::Expected<gpu::BindGroup> create_tile_bind_group(const TerrainPipeline& pipeline, WGPUDevice device,
                                                     WGPUBuffer tile_uniforms, std::optional<WGPUBuffer> page_table,
                                                     WGPUBuffer tile_slot, WGPUBuffer mosaic_params) {
  // dummy stays empty when a page table is given; otherwise it is a buffer of one page table
  // entry, kPageTableEntrySize bytes, made only to fill binding 1.
  gpu::Buffer dummy;
  if (!page_table) {
    auto made = gpu::create_buffer(device, "qz.Terrain.page_table.dummy", kPageTableEntrySize,
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    if (!made) return made.error();
    dummy = std::move(made).value();
  }
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, tile_uniforms),
                                        gpu::buffer_binding(1, page_table ? *page_table : dummy.get()),
                                        gpu::buffer_binding(2, tile_slot), gpu::buffer_binding(3, mosaic_params)};
  // The bind group keeps the dummy alive once the local handle is released.
  return gpu::create_bind_group(device, "qz.Terrain.bg.tile", pipeline.tile_layout.get(), entries);
}

}  // namespace mervane::terrain
