/*
 * Builds and records the composite that writes snapshot images. create_composite_pipeline makes a
 * five-binding layout and a pipeline from "viewer/comp.screen.wgsl". create_fog_zero_texture makes
 * a zero-filled Rgba16Float texture that goes in the fog binding when fog output is off or absent.
 * On every call, record_composite refreshes the far-distance uniform. Only with a snapshot request
 * does it bind sky, depth, fog, the uniform and the view composite_source picks, and draw into a
 * new surface-sized texture that becomes the snapshot texture.
 */
#include "viewer/main_loop/postfx/composite.hpp"

#include <string>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

gpu::Expected<std::pair<gpu::BindGroupLayout, gpu::RenderPipeline>> create_composite_pipeline(
    gpu::PipelineCache& cache, WGPUTextureFormat format) {
  // Every texture binding is UnfilterableFloat and the layout has no sampler, so the shader can
  // only load texels.
  auto texture = [](uint32_t binding) {
    return gpu::LayoutEntry{.binding = binding,
                            .visibility = WGPUShaderStage_Fragment,
                            .texture = WGPUTextureSampleType_UnfilterableFloat};
  };
  // Bindings 0 to 4 follow the order record_composite fills: sky, depth, fog, uniform buffer,
  // source view.
  auto bgl = cache.bind_group_layout(
      {"viewer.comp.bgl",
       {texture(0), texture(1), texture(2),
        {.binding = 3, .visibility = WGPUShaderStage_Fragment, .buffer = WGPUBufferBindingType_Uniform},
        texture(4)}});
  if (!bgl) return bgl.error();
  // One module serves as both the vertex and the fragment stage.
  auto module = cache.shader_module({"viewer.comp.shader", std::string(shaders::source("viewer/comp.screen.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({"viewer.comp.pl", {bgl->get()}});
  if (!layout) return layout.error();
  auto pipeline = cache.render_pipeline({.label = "viewer.comp.pipeline",
                                         .layout = layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         .targets = {{.format = format}}});
  if (!pipeline) return pipeline.error();
  return std::make_pair(std::move(*bgl), std::move(*pipeline));
}

gpu::Status create_fog_zero_texture(Viewer& v) {
  auto zero = gpu::create_texture(v.device.get(), {.label = "viewer.fog.zero",
                                                   .format = WGPUTextureFormat_RGBA16Float,
                                                   .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!zero) return zero.error();
  const uint16_t zeros[4] = {};
  // Four zero halves are one Rgba16Float texel of 8 bytes, written as a 1 x 1 region with an
  // 8-byte row.
  if (auto s = gpu::write_texture_2d(v.device.get(), v.queue.get(), zero->get(), zeros, sizeof(zeros), 8, 1, 1); !s) return s;
  auto zero_view = gpu::create_view(zero->get(), "viewer.fog.zero.view");
  if (!zero_view) return zero_view.error();
  // The viewer gets the texture and view only after creation, upload and view all succeeded.
  v.fog_zero_texture = std::move(*zero);
  v.fog_zero_view = std::move(*zero_view);
  return {};
}

namespace {

WGPUTextureView ssgi_result(const screen_space::SsgiRenderer& ssgi) {
  // At half resolution the upscaled target holds the full-size result; otherwise the filtered one
  // does.
  return ssgi.half_res ? ssgi.upscaled.view.get() : ssgi.filtered.view.get();
}

}  // namespace

// viz_mode 1 shows normals, 2 depth and 4 the TAA output, or the lit view when TAA did not run; 3
// picks by gi_viz_mode. Each missing effect falls back to the material view, except gi_viz_mode 4,
// which falls back to the lit output; for example, viz 3 with gi 2 and no SSAO shows material.
WGPUTextureView composite_source(const Viewer& v, bool taa_ran) {
  const screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  const WGPUTextureView material = fx.gbuffer.material_view.get();
  switch (v.viz_mode) {
    case 1: return fx.gbuffer.normal_view.get();
    case 2: return fx.gbuffer.depth_view.get();
    case 3:
      switch (v.gi_viz_mode) {
        case 0:
          if (fx.ssr) return fx.ssr->filtered.view.get();
          return fx.ssgi ? ssgi_result(*fx.ssgi) : material;
        case 1: return v.gi_baseline.debug.view ? v.gi_baseline.debug.view.get() : material;
        case 2: return fx.ssao ? fx.ssao->targets.resolved.view.get() : material;
        case 3: return fx.ssgi ? ssgi_result(*fx.ssgi) : material;
        case 4: return fx.ssr ? fx.ssr->final_ssr.view.get() : v.lit_output_view.get();
        default: return material;
      }
    case 4: return taa_ran ? taa::taa_output_view(*v.taa) : v.lit_view_output_view.get();
    default: return material;
  }
}

// A set viz_depth_max overrides the configured far plane; unset, a zfar of 1000 gives 1000.
float composite_far(const Viewer& v) { return v.viz_depth_max ? *v.viz_depth_max : v.config.zfar; }

void record_composite(Viewer& v, WGPUCommandEncoder encoder, bool taa_ran) {
  // Only the first float is set; the other three pad the block to 16 bytes.
  const float params[4] = {composite_far(v), 0.0f, 0.0f, 0.0f};
  // The first call creates the buffer with the data, and later calls overwrite it in place; a
  // failed creation returns before any snapshot work.
  if (!v.comp_uniform) {
    auto buffer = gpu::create_buffer_with_data(v.device.get(), "viewer.comp.uniform", params, sizeof(params),
                                               WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    if (!buffer) {
      print_line(stderr, "[viewer] device error: " + buffer.error().message);
      return;
    }
    v.comp_uniform = std::move(*buffer);
  } else {
    gpu::write_buffer(v.queue.get(), v.comp_uniform.get(), 0, params, sizeof(params));
  }
  // The uniform is refreshed every frame, but the pass and its texture are made only for a pending
  // snapshot.
  if (!v.snapshot_request) return;

  // The fog output is bound only when fog is enabled and its view exists.
  const WGPUTextureView fog = v.fog_enabled && v.fog.output_view ? v.fog.output_view.get() : v.fog_zero_view.get();
  WGPUBindGroupEntry entries[5] = {};
  // Slot 3 gets no view because binding 3 is the uniform buffer, filled just below.
  const WGPUTextureView views[5] = {v.sky_output_view.get(), v.effects->gbuffer.depth_view.get(), fog, nullptr,
                                    composite_source(v, taa_ran)};
  for (uint32_t i = 0; i < 5; ++i) {
    entries[i].binding = i;
    entries[i].textureView = views[i];
  }
  entries[3].buffer = v.comp_uniform.get();
  entries[3].size = WGPU_WHOLE_SIZE;
  auto group = gpu::create_bind_group(v.device.get(), "viewer.comp.bg", v.comp_bgl.get(), entries);
  // Each step runs only if the previous one succeeded, carrying the first error forward so a
  // single check reports it.
  auto texture = group ? gpu::create_texture(v.device.get(), {.label = "viewer.snapshot.offscreen",
                                                             .width = v.surface_config.width,
                                                             .height = v.surface_config.height,
                                                             .format = v.surface_config.format,
                                                             .usage = WGPUTextureUsage_CopySrc |
                                                                      WGPUTextureUsage_RenderAttachment})
                       : gpu::Expected<gpu::Texture>(group.error());
  auto view = texture ? gpu::create_view(texture->get(), "viewer.snapshot.offscreen.view")
                      : gpu::Expected<gpu::TextureView>(texture.error());
  if (!view) {
    print_line(stderr, "Snapshot failed: " + view.error().message);
    // A failure drops the request and empties the snapshot texture, so no stale image is kept for
    // it.
    v.snapshot_request.reset();
    v.snapshot_texture = {};
    return;
  }
  WGPURenderPassColorAttachment color{};
  color.view = view->get();
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = {0.0, 0.0, 0.0, 1.0};
  WGPURenderPassDescriptor pd{};
  pd.label = {"viewer.comp.pass.snapshot", WGPU_STRLEN};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &color;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  wgpuRenderPassEncoderSetPipeline(pass.get(), v.comp_pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
  // Three vertices with no vertex buffer; positions come from the shader alone.
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
  v.snapshot_texture = std::move(*texture);
}

}  // namespace mervane::viewer
