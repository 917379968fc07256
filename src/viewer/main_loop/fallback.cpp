/*
 * Draws one full-screen triangle, with a pipeline that has no bind groups, over a target first
 * cleared to kFallbackColor. It draws into the window and, on request, into a new snapshot
 * texture. create_fallback_pipeline builds that pipeline from the cache for a given target format.
 * record_fallback decides whether a snapshot target is made and hands it to the viewer.
 */
#include "viewer/main_loop/fallback.hpp"

#include <string>

#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/snapshot.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

gpu::Expected<gpu::RenderPipeline> create_fallback_pipeline(gpu::PipelineCache& cache, WGPUTextureFormat format) {
  auto module = cache.shader_module({"viewer.fallback.shader", std::string(shaders::source("viewer/fallback.screen.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({"viewer.fallback.pl", {}});  // no bind groups
  if (!layout) return layout.error();
  return cache.render_pipeline({.label = "viewer.fallback.pipeline",
                                .layout = layout->get(),
                                .vertex_module = module->get(),
                                .vertex_entry = "vs_fb",
                                .fragment_module = module->get(),
                                .fragment_entry = "fs_fb",
                                .targets = {{.format = format}}});
}

namespace {

void draw_fallback(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label, WGPURenderPipeline pipeline) {
  gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder, target, label, kFallbackColor);
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
  // No vertex buffer is bound, so vs_fb must produce the three positions by itself.
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace

void record_fallback(Viewer& v, WGPUCommandEncoder encoder, WGPUTextureView surface_view,
                     std::optional<std::pair<uint32_t, uint32_t>> snapshot_size) {
  gpu::Texture snapshot;
  // A size that admit_snapshot_size rejects makes no texture and leaves the viewer's snapshot
  // texture as it was.
  if (snapshot_size && admit_snapshot_size(v, *snapshot_size)) {
    auto target = create_snapshot_target(v, "viewer.fallback.snapshot", *snapshot_size);
    if (target) {
      draw_fallback(encoder, target->view.get(), "viewer.fallback.pass.snapshot", v.fallback_pipeline.get());
      snapshot = std::move(target->texture);
    } else {
      // Served all the same: the request is not retried every frame.
      print_line(stderr, "Snapshot failed: " + target.error().message);
      v.snapshot_request.reset();
      v.snapshot_texture = {};  // nothing is written for the cleared request
    }
  }
  draw_fallback(encoder, surface_view, "viewer.fallback.pass", v.fallback_pipeline.get());
  // The new texture replaces the viewer's only after both passes are recorded; when none was made,
  // the old one stays.
  if (snapshot) v.snapshot_texture = std::move(snapshot);
}

}  // namespace mervane::viewer
