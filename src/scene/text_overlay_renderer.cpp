/*
 * Builds and records screen-space text as instanced quads. `create` and `create_for_pass` make the
 * uniform buffer, a layout of uniform, atlas texture and filtering sampler, and a bind group over
 * a fallback atlas. They also make the pipeline, fed by a per-vertex unit quad and a per-instance
 * rectangle buffer. After that, `set_atlas` rebuilds the group over a real atlas,
 * `upload_instances` replaces the rectangles and `write_uniforms` sends the settings. `render`
 * then draws six vertices per instance. The bind group refers to the uniform buffer and the
 * sampler, so it must be rebuilt if either is replaced.
 */
#include "scene/text_overlay_renderer.hpp"

#include <algorithm>
#include <string>

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "scene/feature_pipeline.hpp"
#include "shaders/registry.hpp"

namespace mervane::scene {
namespace {

// Six 2-D corners forming two triangles over the unit square: (0,0),(1,0),(0,1) and
// (1,0),(1,1),(0,1).
constexpr float kQuad[12] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};

// The group over `atlas`, else a never-written 1x1 texture (transparent
// black) that only the group keeps alive.
gpu::Expected<gpu::BindGroup> make_bind_group(WGPUDevice device, const TextOverlayRenderer& r, WGPUTextureView atlas,
                                              const char* fallback_label) {
  gpu::Texture fallback;
  gpu::TextureView fallback_view;
  // A null atlas selects the fallback texture; the locals above only hold it until the group is
  // built.
  if (!atlas) {
    auto texture = gpu::create_texture(device, {.label = fallback_label,
                                                .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                                .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
    if (!texture) return texture.error();
    auto view = gpu::create_view(texture->get(), fallback_label);
    if (!view) return view.error();
    fallback = std::move(texture).value();
    fallback_view = std::move(view).value();
    atlas = fallback_view.get();
  }
  // Bindings 0, 1 and 2 match, in order, the layout entries built in `create_for_pass`.
  const WGPUBindGroupEntry entries[] = {
      gpu::buffer_binding(0, r.uniform_buffer.get()),
      gpu::view_binding(1, atlas),
      gpu::sampler_binding(2, r.atlas_sampler.get()),
  };
  return gpu::create_bind_group(device, "text_overlay_bg", r.bind_group_layout.get(), entries);
}

}  // namespace

gpu::Expected<TextOverlayRenderer> TextOverlayRenderer::create(WGPUDevice device, gpu::PipelineCache& cache,
                                                               WGPUTextureFormat target_format) {
  // The default pass shape: only the target format is given.
  return create_for_pass(device, cache, {.target_format = target_format});
}

gpu::Expected<TextOverlayRenderer> TextOverlayRenderer::create_for_pass(WGPUDevice device, gpu::PipelineCache& cache,
                                                                        const OverlayPass& pass) {
  TextOverlayRenderer out;
  auto ubo = gpu::create_buffer(device, "text_overlay_uniforms", sizeof(TextOverlayUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  out.uniform_buffer = std::move(ubo).value();

  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  auto layout = cache.bind_group_layout(
      {"text_overlay_bgl",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex | kFs, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!layout) return layout.error();
  out.bind_group_layout = std::move(layout).value();

  auto sampler = cache.sampler({.label = "text_atlas_sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  if (!sampler) return sampler.error();
  out.atlas_sampler = std::move(sampler).value();

  // The group is built now over the fallback, so `render` has a valid group before any
  // `set_atlas`.
  auto group = make_bind_group(device, out, nullptr, "text_dummy_atlas");
  if (!group) return group.error();
  out.bind_group = std::move(group).value();

  auto module = cache.shader_module({"text_overlay_shader", std::string(shaders::source("scene/text_overlay.screen.wgsl"))});
  if (!module) return module.error();
  auto pipeline_layout = cache.pipeline_layout({"text_overlay_pl", {out.bind_group_layout.get()}});
  if (!pipeline_layout) return pipeline_layout.error();

  // Slot 0 steps per vertex with two floats (8 bytes). Slot 1 steps per instance at 48 bytes,
  // feeding locations 1 to 5 from the field offsets of `TextOverlayInstance`.
  gpu::RenderPipelineKey key{
      .label = "text_overlay_pipeline",
      .layout = pipeline_layout->get(),
      .vertex_module = module->get(),
      .vertex_buffers = {{.stride = 8, .attributes = {{.format = WGPUVertexFormat_Float32x2, .location = 0}}},
                         {.stride = sizeof(TextOverlayInstance),
                          .step_mode = WGPUVertexStepMode_Instance,
                          .attributes = {{WGPUVertexFormat_Float32x2, offsetof(TextOverlayInstance, rect_min), 1},
                                         {WGPUVertexFormat_Float32x2, offsetof(TextOverlayInstance, rect_max), 2},
                                         {WGPUVertexFormat_Float32x2, offsetof(TextOverlayInstance, uv_min), 3},
                                         {WGPUVertexFormat_Float32x2, offsetof(TextOverlayInstance, uv_max), 4},
                                         {WGPUVertexFormat_Float32x4, offsetof(TextOverlayInstance, color), 5}}}},
      .fragment_module = module->get(),
  };
  // The pass shape is applied to the key before the cache lookup, so each pass shape gets its own
  // pipeline.
  set_overlay_pass(key, pass);
  auto pipeline = cache.render_pipeline(key);
  if (!pipeline) return pipeline.error();
  out.pipeline = std::move(pipeline).value();

  // The 48-byte quad is uploaded once at creation and shared by every draw.
  auto quad = gpu::create_buffer_with_data(device, "text_overlay_quad", kQuad, sizeof kQuad,
                                           WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!quad) return quad.error();
  out.quad_buffer = std::move(quad).value();
  return out;
}

gpu::Status TextOverlayRenderer::upload_instances(WGPUDevice device, std::span<const TextOverlayInstance> instances) {
  if (!instances.empty()) {
    // Each upload makes a new buffer sized exactly to the list.
    auto buffer = gpu::create_buffer_with_data(device, "text_overlay_instances", instances.data(),
                                               instances.size_bytes(),
                                               WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    if (!buffer) return buffer.error();
    instance_buffer = std::move(buffer).value();
  }
  // The count is stored even for an empty list, so `render` then draws nothing.
  instance_count = static_cast<uint32_t>(instances.size());
  return {};
}

gpu::Status TextOverlayRenderer::set_atlas(WGPUDevice device, WGPUTextureView view) {
  // The chosen view is the given one, then the stored `atlas_view`, then the fallback that
  // `make_bind_group` builds when both are null.
  auto group = make_bind_group(device, *this, view ? view : atlas_view.get(), "text_dummy_atlas_tmp");
  if (!group) return group.error();
  bind_group = std::move(group).value();
  return {};
}

void TextOverlayRenderer::write_uniforms(WGPUQueue queue) const {
  // Changes to `uniforms` reach the GPU only through this call, so it must run before the pass
  // that renders them.
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
}

void TextOverlayRenderer::render(WGPURenderPassEncoder pass) const {
  // `enabled` is a float, so 0.5 splits on and off.
  if (uniforms.enabled < 0.5f || instance_count == 0) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, quad_buffer.get(), 0, WGPU_WHOLE_SIZE);
  if (!instance_buffer) return;
  wgpuRenderPassEncoderSetVertexBuffer(pass, 1, instance_buffer.get(), 0, WGPU_WHOLE_SIZE);
  // Six vertices of the unit quad for each instance; the vertex stage places each quad in its
  // instance's rectangle.
  wgpuRenderPassEncoderDraw(pass, 6, instance_count, 0, 0);
}

}  // namespace mervane::scene
