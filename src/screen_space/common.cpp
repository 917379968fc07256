/*
 * Helpers shared by the screen-space compute passes: the size check, timing, texture and view
 * creation, cached layouts, modules and compute pipelines built from tables, and a texture copy.
 * Every GPU-layer failure becomes a RenderError of kind Device. The table helpers stop at the
 * first failing row, and rows before it stay filled.
 */
#include "screen_space/common.hpp"

#include <string>

#include "gpu/device.hpp"
#include "gpu/error.hpp"
#include "gpu/resources.hpp"
#include "shaders/assembly.hpp"

namespace mervane::screen_space {

// Both bounds are inclusive. With a limit of 8192, 8192x1 passes, while 0x720 and 8193x8193 fail.
VoidResult check_screen_size(WGPUDevice device, uint32_t width, uint32_t height) {
  const uint32_t limit = gpu::device_limits(device).maxTextureDimension2D;
  if (width >= 1 && height >= 1 && width <= limit && height <= limit) return {};
  return RenderError::render("screen-space size must be between 1 and " + std::to_string(limit) + ", got " +
                             std::to_string(width) + "x" + std::to_string(height));
}

float elapsed_ms(Clock::time_point start) { return elapsed_ms(start, Clock::now()); }

float elapsed_ms(Clock::time_point start, Clock::time_point end) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  // Whole seconds and the nanosecond remainder are converted separately. For example, 2500000000
  // ns becomes 2 + 0.5 s, which returns 2500 ms.
  const double seconds = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
  return static_cast<float>(seconds * 1000.0);
}

RenderError device_error(const gpu::Error& e) { return RenderError::device(e.message); }

Result<ScreenTexture> create_screen_texture(WGPUDevice device, std::string_view label, uint32_t width,
                                            uint32_t height, WGPUTextureFormat format, WGPUTextureUsage usage) {
  // Only label, size, format and usage are set; every other texture field keeps the create_texture
  // defaults.
  auto texture = gpu::create_texture(
      device, {.label = label, .width = width, .height = height, .format = format, .usage = usage});
  if (!texture) return device_error(texture.error());
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return device_error(view.error());
  // The view is built from the new texture's handle, so both are returned or an error is.
  return ScreenTexture{std::move(texture).value(), std::move(view).value()};
}

Result<ScreenTexture> create_placeholder_cube(WGPUDevice device, std::string_view label,
                                              std::string_view view_label) {
  // Beyond format and usage, only the layer count is set. The Cube view dimension below needs
  // those six layers.
  auto texture = gpu::create_texture(device, {.label = label,
                                              .depth_or_layers = 6,
                                              .format = WGPUTextureFormat_RGBA8Unorm,
                                              .usage = WGPUTextureUsage_TextureBinding});
  if (!texture) return device_error(texture.error());
  auto view = gpu::create_view(texture->get(), view_label, {.dimension = WGPUTextureViewDimension_Cube});
  if (!view) return device_error(view.error());
  return ScreenTexture{std::move(texture).value(), std::move(view).value()};
}

VoidResult create_screen_textures(WGPUDevice device, uint32_t width, uint32_t height,
                                  std::span<const ScreenTextureSpec> specs) {
  for (const ScreenTextureSpec& s : specs) {
    auto made = create_screen_texture(device, s.label, width, height, s.format, s.usage);
    // A failure returns at once. Earlier slots keep their new textures and later slots are left
    // untouched.
    if (!made) return std::move(made).error();
    *s.slot = std::move(made).value();
  }
  return {};
}

gpu::SamplerKey linear_sampler_key(std::string label) {
  return {.label = std::move(label),
          .mag_filter = WGPUFilterMode_Linear,
          .min_filter = WGPUFilterMode_Linear,
          .mipmap_filter = WGPUMipmapFilterMode_Linear};
}

std::string effect_shader_source(std::string_view effect, std::string_view pass) {
  // For effect ssao and pass blur, the parts are screen_space/camera.chunk.wgsl,
  // screen_space/ssao.common.wgsl and screen_space/ssao.blur.wgsl, in that order.
  const std::string prefix = "screen_space/" + std::string(effect) + ".";
  const std::string common = prefix + "common.wgsl", main = prefix + std::string(pass) + ".wgsl";
  return shaders::assemble_sources({"screen_space/camera.chunk.wgsl", common, main});
}

Result<gpu::BindGroupLayout> cached_layout(gpu::PipelineCache& cache, gpu::BindGroupLayoutKey key) {
  auto made = cache.bind_group_layout(key);
  if (!made) return device_error(made.error());
  return std::move(made).value();
}

Result<gpu::ShaderModule> cached_module(gpu::PipelineCache& cache, std::string label, std::string wgsl) {
  auto made = cache.shader_module({std::move(label), std::move(wgsl)});
  if (!made) return device_error(made.error());
  return std::move(made).value();
}

gpu::LayoutEntry texture_entry(uint32_t binding, WGPUTextureSampleType type) {
  // Only the named fields are set and the rest of LayoutEntry keeps its defaults, so each helper's
  // entry declares one kind of binding.
  return {.binding = binding, .visibility = WGPUShaderStage_Compute, .texture = type};
}

gpu::LayoutEntry storage_entry(uint32_t binding, WGPUTextureFormat format) {
  // The access is write-only, so the stage can only write to the texture through this binding.
  return {.binding = binding,
          .visibility = WGPUShaderStage_Compute,
          .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = format};
}

gpu::LayoutEntry uniform_entry(uint32_t binding, uint64_t min_size) {
  // In WebGPU a min_size of 0 skips the binding-size check at layout creation.
  return {.binding = binding,
          .visibility = WGPUShaderStage_Compute,
          .buffer = WGPUBufferBindingType_Uniform,
          .min_binding_size = min_size};
}

gpu::LayoutEntry param_block_entry(uint32_t binding) {
  return {.binding = binding, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_ReadOnlyStorage};
}

gpu::LayoutEntry sampler_entry(uint32_t binding, WGPUSamplerBindingType type) {
  return {.binding = binding, .visibility = WGPUShaderStage_Compute, .sampler = type};
}

Result<gpu::ComputePipeline> compute_pipeline(gpu::PipelineCache& cache, WGPUShaderModule module,
                                              WGPUBindGroupLayout group, std::string_view layout_label,
                                              std::string_view pipeline_label, std::string_view entry) {
  // The pipeline layout lists `group` as its only bind group, so the shader can bind through group
  // 0 alone.
  auto layout = cache.pipeline_layout({std::string(layout_label), {group}});
  // RenderError::device built from the message gives the same error kind that device_error gives
  // for the layout and module.
  if (!layout) return RenderError::device(layout.error().message);
  auto pipeline = cache.compute_pipeline({.label = std::string(pipeline_label),
                                          .layout = layout->get(),
                                          .module = module,
                                          .entry = std::string(entry)});
  if (!pipeline) return RenderError::device(pipeline.error().message);
  return std::move(pipeline).value();
}

VoidResult create_compute_stages(gpu::PipelineCache& cache, std::span<const ComputeStage> stages,
                                 std::string (*source)(std::string_view pass)) {
  for (const ComputeStage& s : stages) {
    // Layout, module and pipeline are all made before either slot is written, so a failing stage
    // leaves its own slots unchanged.
    auto layout = cached_layout(cache, s.key);
    if (!layout) return std::move(layout).error();
    auto module = cached_module(cache, s.module_label, source(s.pass));
    if (!module) return std::move(module).error();
    auto pipeline = compute_pipeline(cache, module->get(), layout->get(), s.layout_label, s.pipeline_label, s.entry);
    if (!pipeline) return std::move(pipeline).error();
    *s.layout = std::move(layout).value();
    *s.pipeline = std::move(pipeline).value();
  }
  return {};
}

void record_texture_copy(WGPUCommandEncoder encoder, WGPUTexture src, WGPUTexture dst, uint32_t width,
                         uint32_t height) {
  WGPUTexelCopyTextureInfo from{};
  from.texture = src;
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyTextureInfo to{};
  to.texture = dst;
  to.aspect = WGPUTextureAspect_All;
  // The zeroed info structs leave mip level and origin at 0, and depth 1 copies a single layer.
  const WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
}

}  // namespace mervane::screen_space
