/*
 * Builds and records weighted blended order-independent transparency for the vector overlays.
 * init_wboit makes the shared compose sampler, layout and pipeline once; ensure_wboit_targets
 * keeps an RGBA16Float colour accumulation and an R16Float revealage texture at the frame size,
 * with their compose bind group. record_wboit_passes then runs record_wboit_accumulation, which
 * draws every visible layer into the two targets, and record_wboit_compose, which draws the
 * resolved result over the frame. The accumulation must come first in the encoder because the
 * compose pass samples both targets.
 */
#include "viewer/terrain/vector/wboit.hpp"

#include <cstdio>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "vector/programs.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// Every attachment here stores its result; the clear value only matters with a clear load.
WGPURenderPassColorAttachment attachment(WGPUTextureView view, WGPULoadOp load, WGPUColor clear = {}) {
  WGPURenderPassColorAttachment a{};
  a.view = view;
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = load;
  a.storeOp = WGPUStoreOp_Store;
  a.clearValue = clear;
  return a;
}

}  // namespace

Result<void, std::string> init_wboit(ViewerTerrainScene& scene) {
  WboitTargets& w = scene.wboit;
  // A built compose pipeline marks the whole setup as done, because it is stored last.
  if (w.compose_pipeline) return {};
  gpu::PipelineCache& cache = *scene.cache;
  auto sampler = cache.sampler({.label = "terrain_viewer.wboit.sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  // Each step returns on failure before anything is stored, so scene.wboit stays unchanged and the
  // next call retries from the start.
  if (!sampler) return sampler.error().message;
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Bindings 0 and 1 take the accumulation and revealage textures and 2 the filtering sampler,
  // matching wboit_compose_bind_group.
  auto layout = cache.bind_group_layout({"terrain_viewer.wboit.compose_bind_group_layout",
                                         {{.binding = 0, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                                          {.binding = 1, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                                          {.binding = 2, .visibility = kFragment,
                                           .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!layout) return layout.error().message;
  auto module = cache.shader_module(
      {"terrain_viewer.wboit.compose_shader", vector::oit_resolve_program("viewer/wboit_compose.screen.wgsl")});
  if (!module) return module.error().message;
  auto pipeline_layout = cache.pipeline_layout({"terrain_viewer.wboit.compose_pipeline_layout", {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  // The one module supplies both the vertex and the fragment stage.
  auto pipeline = cache.render_pipeline({.label = "terrain_viewer.wboit.compose_pipeline",
                                         .layout = pipeline_layout->get(),
                                         .vertex_module = module->get(),
                                         .fragment_module = module->get(),
                                         // The resolved colour counts by its coverage 1 - revealage.
                                         .targets = {{.format = scene.color_format, .blend = kSourceOverBlend}}});
  if (!pipeline) return pipeline.error().message;
  w.sampler = std::move(*sampler);
  w.bind_group_layout = std::move(*layout);
  w.compose_pipeline = std::move(*pipeline);
  return {};
}

gpu::Expected<gpu::BindGroup> wboit_compose_bind_group(const ViewerTerrainScene& scene, const char* label,
                                                       WGPUTextureView accum, WGPUTextureView reveal) {
  // Needs init_wboit to have run, since it takes the scene's sampler and compose layout.
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, accum), gpu::view_binding(1, reveal),
                                        gpu::sampler_binding(2, scene.wboit.sampler.get())};
  return gpu::create_bind_group(scene.device.get(), label, scene.wboit.bind_group_layout.get(), entries);
}

Result<void, std::string> ensure_wboit_targets(ViewerTerrainScene& scene, uint32_t width, uint32_t height) {
  if (auto ok = init_wboit(scene); !ok) return ok;
  WboitTargets& w = scene.wboit;
  // The same size reuses the targets; any other size rebuilds both textures, their views and the
  // bind group.
  if (w.color_accum && w.width == width && w.height == height) return {};
  constexpr auto kUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  auto color = gpu::create_texture(scene.device.get(), {.label = "terrain_viewer.wboit.color_accum",
                                                        .width = width,
                                                        .height = height,
                                                        .format = WGPUTextureFormat_RGBA16Float,
                                                        .usage = kUsage});
  if (!color) return color.error().message;
  auto reveal = gpu::create_texture(scene.device.get(), {.label = "terrain_viewer.wboit.reveal_accum",
                                                         .width = width,
                                                         .height = height,
                                                         .format = WGPUTextureFormat_R16Float,
                                                         .usage = kUsage});
  if (!reveal) return reveal.error().message;
  auto color_view = gpu::create_view(color->get(), "terrain_viewer.wboit.color_accum_view");
  if (!color_view) return color_view.error().message;
  auto reveal_view = gpu::create_view(reveal->get(), "terrain_viewer.wboit.reveal_accum_view");
  if (!reveal_view) return reveal_view.error().message;
  auto group =
      wboit_compose_bind_group(scene, "terrain_viewer.wboit.compose_bind_group", color_view->get(), reveal_view->get());
  if (!group) return group.error().message;
  // Stored only after every creation succeeded, so a failed resize keeps the previous targets and
  // size.
  w.color_accum = std::move(*color);
  w.color_accum_view = std::move(*color_view);
  w.reveal_accum = std::move(*reveal);
  w.reveal_accum_view = std::move(*reveal_view);
  w.compose_bind_group = std::move(*group);
  w.width = width;
  w.height = height;
  // Printed on the first creation and on each resize.
  print_line(stdout, "[terrain_scene] WBOIT initialized: " + std::to_string(width) + "x" + std::to_string(height));
  return {};
}

void record_wboit_accumulation(VectorOverlayStack* stack, WGPUCommandEncoder encoder, const char* label,
                               WGPUTextureView accum, WGPUTextureView reveal, WGPUTextureView depth,
                               const VectorOverlayDrawParams& base) {
  // Accumulated colour starts at zero and revealage at 1, nothing covered, as the weighted blended
  // method needs before layers add to them.
  const WGPURenderPassColorAttachment colors[] = {attachment(accum, WGPULoadOp_Clear, {0, 0, 0, 0}),
                                                  attachment(reveal, WGPULoadOp_Clear, {1, 0, 0, 0})};
  WGPURenderPassDepthStencilAttachment da{};
  da.view = depth;
  // The terrain's depth is loaded and kept, so the overlays draw against it without a depth clear.
  da.depthLoadOp = WGPULoadOp_Load;
  da.depthStoreOp = WGPUStoreOp_Store;
  WGPURenderPassDescriptor pd{};
  pd.label = {label, WGPU_STRLEN};
  pd.colorAttachmentCount = 2;
  pd.colorAttachments = colors;
  pd.depthStencilAttachment = &da;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  // With a null stack or no OIT triangles pipeline the pass still runs, leaving both targets
  // cleared.
  if (stack && stack->oit_triangles_pipeline) {
    const auto count = static_cast<uint32_t>(visible_vector_layers(*stack).size());
    for (uint32_t n = 0; n < count; ++n) {
      VectorOverlayDrawParams p = base;
      p.layer_index = n;
      draw_vector_layer_oit(*stack, pass.get(), p);
    }
  }
  wgpuRenderPassEncoderEnd(pass.get());
}

void record_wboit_compose(const ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const char* label,
                          WGPUTextureView target, WGPUBindGroup group) {
  if (!scene.wboit.compose_pipeline || !group) return;
  // Loads the target so the composite blends over what it already holds; there is no depth
  // attachment, so nothing here is depth-tested.
  const WGPURenderPassColorAttachment color = attachment(target, WGPULoadOp_Load);
  WGPURenderPassDescriptor pd{};
  pd.label = {label, WGPU_STRLEN};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &color;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  wgpuRenderPassEncoderSetPipeline(pass.get(), scene.wboit.compose_pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  // Three vertices with no vertex buffer bound: the compose shader makes its own positions.
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

void record_wboit_passes(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureView target,
                         WGPUTextureView depth, const VectorOverlayDrawParams& base) {
  const WboitTargets& w = scene.wboit;
  // Without targets from ensure_wboit_targets nothing is recorded.
  if (!w.color_accum_view || !w.reveal_accum_view) return;
  record_wboit_accumulation(scene.vector_overlays.get(), encoder, "terrain_viewer.wboit.accumulation_pass",
                            w.color_accum_view.get(), w.reveal_accum_view.get(), depth, base);
  record_wboit_compose(scene, encoder, "terrain_viewer.wboit.compose_pass", target, w.compose_bind_group.get());
}

}  // namespace mervane::viewer::terrain_scene
