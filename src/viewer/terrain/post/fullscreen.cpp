/*
 * Helpers shared by the post passes. fullscreen_pipeline turns a spec into a cached bind group
 * layout and render pipeline, and record_fullscreen_pass records one triangle over an output view
 * with them. pass_uniforms makes the per-draw uniform buffer, and create_post_target makes the
 * sized colour targets those draws read and write. Errors from the cache or GPU helpers are
 * returned as their message strings.
 */
#include "viewer/terrain/post/fullscreen.hpp"

#include <vector>

#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::viewer::terrain_scene {

Result<FullscreenPipeline, std::string> fullscreen_pipeline(gpu::PipelineCache& cache,
                                                            const FullscreenPipelineSpec& spec) {
  auto layout = cache.bind_group_layout({spec.bind_group_layout_label, spec.entries});
  if (!layout) return layout.error().message;
  auto pipeline_layout = cache.pipeline_layout({spec.pipeline_layout_label, {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  // The shared chunk and the pass's own file are joined with a newline into one module, which
  // serves as both the vertex and the fragment module. The shared vertex entry and the pass's
  // fragment entry therefore come from one source.
  auto module = cache.shader_module({spec.shader_label, std::string(shaders::source("viewer/post_fullscreen.chunk.wgsl")) +
                                                            "\n" + std::string(shaders::source(spec.shader_file))});
  if (!module) return module.error().message;
  // One colour target in spec.format, blended only when spec.blend is set.
  auto pipeline = cache.render_pipeline({.label = spec.pipeline_label,
                                         .layout = pipeline_layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         .fragment_entry = spec.fragment_entry,
                                         .targets = {{.format = spec.format, .blend = spec.blend}}});
  if (!pipeline) return pipeline.error().message;
  return FullscreenPipeline{std::move(*layout), std::move(*pipeline)};
}

gpu::SamplerKey clamp_sampler_key(std::string label, WGPUFilterMode filter) {
  // Only the label and the two filters are set; every other sampler field keeps the key's
  // defaults.
  return {.label = std::move(label), .mag_filter = filter, .min_filter = filter};
}

Result<gpu::Buffer, std::string> pass_uniforms(WGPUDevice device, std::string_view label, const void* data,
                                               size_t size) {
  // The buffer is filled from `data` when it is created, and CopyDst is included alongside
  // Uniform.
  auto buffer = gpu::create_buffer_with_data(device, label, data, size,
                                             WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error().message;
  return std::move(*buffer);
}

void record_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView output,
                            WGPURenderPipeline pipeline, WGPUBindGroup group, bool load) {
  WGPURenderPassColorAttachment color{};
  color.view = output;
  // depthSlice must be undefined for a 2D target view. The clear value is used only when `load` is
  // false.
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = load ? WGPULoadOp_Load : WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = {0.0, 0.0, 0.0, 1.0};
  WGPURenderPassDescriptor desc{};
  desc.label = {label, WGPU_STRLEN};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &color;
  // The wrapper owns the pass encoder handle, and End is called before it goes out of scope.
  // WebGPU requires a pass to end before its command encoder records anything else.
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  // No vertex buffer is bound, so the three vertex positions come from the shader alone.
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

Result<PostTarget, std::string> create_post_target(WGPUDevice device, const char* label, uint32_t width,
                                                   uint32_t height, WGPUTextureFormat format,
                                                   WGPUTextureUsage extra) {
  // TextureBinding and RenderAttachment are always set, so one pass can draw into a target and the
  // next can sample it. `extra` adds further usages.
  auto texture = gpu::create_texture(
      device, {.label = label,
               .width = width,
               .height = height,
               .format = format,
               .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment | extra});
  if (!texture) return texture.error().message;
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error().message;
  // Width and height are kept so callers such as ensure_dof_targets can compare sizes without
  // querying the texture.
  return PostTarget{std::move(*texture), std::move(*view), width, height};
}

}  // namespace mervane::viewer::terrain_scene
