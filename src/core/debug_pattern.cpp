/*
 * Renders a fixed test pattern with a single draw. The size is checked against the device first.
 * The shader, an empty pipeline layout and the pipeline then come from the context's cache. The
 * target texture is created, one colour pass is recorded, submitted and waited on, and the texture
 * is wrapped in a Frame holding clones of the context's device and queue.
 */
#include "core/debug_pattern.hpp"

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane {

Result<Frame, std::string> render_debug_pattern(const GpuContext& ctx, uint32_t width, uint32_t height) {
  // A zero dimension is rejected before any GPU call is made.
  if (width == 0 || height == 0) return std::string("pattern size must be positive");
  WGPUDevice device = ctx.device.get();
  constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8UnormSrgb;

  gpu::TextureSpec spec{.label = "mervane.debug-pattern.texture",
                        .width = width,
                        .height = height,
                        .format = kFormat,
                        .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                                 WGPUTextureUsage_CopySrc};
  // The size check runs before any cache or texture work, so an oversized request creates nothing.
  if (auto fits = gpu::check_texture_size(device, spec); !fits) return fits.error().message;

  gpu::PipelineCache& cache = *ctx.cache;
  auto shader = cache.shader_module(
      {"mervane.debug-pattern.shader", std::string(shaders::source("core/debug_pattern.wgsl"))});
  if (!shader) return shader.error().message;
  // The layout has no bind groups, so the pipeline reads no buffers, textures or samplers.
  auto layout = cache.pipeline_layout({"mervane.debug-pattern.pipeline-layout", {}});
  if (!layout) return layout.error().message;
  auto pipeline = cache.render_pipeline({.label = "mervane.debug-pattern.pipeline",
                                         .layout = layout->get(),
                                         .vertex_module = shader->get(),
                                         .fragment_module = shader->get(),
                                         .targets = {{.format = kFormat}}});
  if (!pipeline) return pipeline.error().message;

  auto texture = gpu::create_texture(device, spec);
  if (!texture) return texture.error().message;
  auto view = gpu::create_view(texture->get(), "mervane.debug-pattern.texture");
  if (!view) return view.error().message;
  auto encoder = gpu::create_command_encoder(device, "mervane.debug-pattern.encoder");
  if (!encoder) return encoder.error().message;

  // GPU errors raised while the pass is recorded are collected by this scope and returned by
  // finish() as text.
  gpu::ErrorScope pass_scope(device);
  {
    gpu::RenderPassEncoder pass =
        gpu::begin_color_pass(encoder->get(), view->get(), "mervane.debug-pattern.pass", WGPUColor{0.0, 0.0, 0.0, 0.0});
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->get());
    // Three vertices and one instance with no vertex buffer bound, so the shader must derive the
    // triangle's positions from the vertex index.
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    // The pass is ended inside this block, before its handle leaves scope and before the error
    // scope is finished.
    wgpuRenderPassEncoderEnd(pass.get());
  }
  if (auto e = pass_scope.finish()) return e->message;
  if (auto sent = gpu::submit(device, ctx.queue.get(), std::move(encoder).value()); !sent)
    return sent.error().message;
  // Waiting here means the texture is fully rendered by the time the Frame is returned.
  gpu::wait_idle(device);

  Frame frame;
  frame.texture = std::move(texture).value();
  frame.device = ctx.device.clone();
  frame.queue = ctx.queue.clone();
  frame.format = kFormat;
  frame.width = width;
  frame.height = height;
  return frame;
}

}  // namespace mervane
