/*
 * Records the vector overlay stage of a frame or snapshot. record_vector_overlay_stage checks that
 * there is something to draw, makes sure the fallback texture, the pipelines for the current
 * colour format and the layer bind group exist, and fills one shared set of draw parameters. It
 * then takes one of three paths: a single alpha-blended pass over the frame, the snapshot's own
 * WBOIT targets, or the scene's persistent WBOIT targets through record_wboit_passes. The draw
 * loops ask for layer n of the visible list, n running from 0 to the visible count.
 */
#include "viewer/terrain/vector/stage.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/scene/bind_group.hpp"
#include "viewer/terrain/vector/draw.hpp"
#include "viewer/terrain/vector/wboit.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// Process-wide, so "[render] WBOIT active" prints once per process rather than per scene; exchange
// returns the old value, so only the first caller prints.
std::atomic<bool> g_wboit_line_printed{false};

bool pipelines_ready(const VectorOverlayStack& s, WGPUTextureFormat format, bool oit) {
  // A colour format change forces a rebuild; the points pipelines are not checked, and with OIT
  // only the OIT triangles pipeline is.
  if (s.pipeline_format != format || !s.triangles_pipeline || !s.lines_pipeline) return false;
  return !oit || s.oit_triangles_pipeline;
}

void record_alpha_pass(VectorOverlayStack& stack, WGPUCommandEncoder encoder, const VectorStageTarget& t,
                       const VectorOverlayDrawParams& base, uint32_t count) {
  WGPURenderPassColorAttachment ca{};
  ca.view = t.color;
  ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  // Load, not clear, keeps the terrain already in the target, and the terrain's depth is loaded
  // too, so the overlays draw against it.
  ca.loadOp = WGPULoadOp_Load;
  ca.storeOp = WGPUStoreOp_Store;
  WGPURenderPassDepthStencilAttachment da{};
  da.view = t.depth;
  da.depthLoadOp = WGPULoadOp_Load;
  da.depthStoreOp = WGPUStoreOp_Store;
  WGPURenderPassDescriptor pd{};
  pd.label = {t.snapshot ? "terrain_viewer.snapshot_vector_overlay_pass" : "terrain_viewer.vector_overlay_pass",
              WGPU_STRLEN};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &ca;
  pd.depthStencilAttachment = &da;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  // Every draw shares base and differs only in layer_index.
  for (uint32_t n = 0; n < count; ++n) {
    VectorOverlayDrawParams p = base;
    p.layer_index = n;
    draw_vector_layer(stack, pass.get(), p);
  }
  wgpuRenderPassEncoderEnd(pass.get());
}

// The snapshot's transparency path: targets of its own, released on return.
void record_snapshot_oit(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const VectorStageTarget& t,
                         const VectorOverlayDrawParams& base) {
  // On failure nothing is recorded, yet the caller still reports the stage as recorded.
  if (auto ok = init_wboit(scene); !ok) {
    print_line(stderr, "[snapshot] WBOIT: " + ok.error());
    return;
  }
  constexpr auto kUsage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  auto color = gpu::create_texture(scene.device.get(), {.label = "terrain_viewer.snapshot_oit_color",
                                                        .width = t.width,
                                                        .height = t.height,
                                                        .format = WGPUTextureFormat_RGBA16Float,
                                                        .usage = kUsage});
  auto reveal = gpu::create_texture(scene.device.get(), {.label = "terrain_viewer.snapshot_oit_reveal",
                                                         .width = t.width,
                                                         .height = t.height,
                                                         .format = WGPUTextureFormat_R16Float,
                                                         .usage = kUsage});
  // A failed texture or view makes the snapshot skip the overlays without a message.
  if (!color || !reveal) return;
  auto color_view = gpu::create_view(color->get(), "terrain_viewer.snapshot_oit_color_view");
  auto reveal_view = gpu::create_view(reveal->get(), "terrain_viewer.snapshot_oit_reveal_view");
  if (!color_view || !reveal_view) return;
  VectorOverlayStack& stack = *scene.vector_overlays;
  const bool ready = stack.oit_triangles_pipeline && stack.oit_lines_pipeline && stack.oit_points_pipeline;
  const bool group = vector_overlay_bind_group_ready(stack);
  // A missing pipeline or bind group still records the accumulation pass, with a null stack, which
  // only clears the two targets.
  if (!ready || !group)
    print_line(stdout, std::string("[snapshot] OIT skip: pipelines_ready=") + fmt::boolean(ready) +
                           " bind_group=" + fmt::boolean(group));
  record_wboit_accumulation(ready && group ? &stack : nullptr, encoder, "terrain_viewer.snapshot_oit_accumulation",
                            color_view->get(), reveal_view->get(), t.depth, base);
  // Compositing needs the pipeline and sampler that init_wboit made.
  if (!scene.wboit.compose_pipeline || !scene.wboit.sampler) return;
  print_line(stdout, "[snapshot] Compositing OIT result");
  auto compose = wboit_compose_bind_group(scene, "terrain_viewer.snapshot_oit_compose_bind_group", color_view->get(),
                                          reveal_view->get());
  if (!compose) return;
  record_wboit_compose(scene, encoder, "terrain_viewer.snapshot_oit_compose", t.color, compose->get());
}

}  // namespace

bool record_vector_overlay_stage(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const VectorStageTarget& t,
                                 const CameraBlock& camera, uint32_t selected_feature_id) {
  // No stack, a disabled one or no loaded terrain records nothing.
  if (!scene.vector_overlays || !scene.vector_overlays->enabled || !scene.terrain) return false;
  VectorOverlayStack& stack = *scene.vector_overlays;
  const auto count = static_cast<uint32_t>(visible_vector_layers(stack).size());
  // Counted once here for the alpha pass; the WBOIT accumulation counts the visible list again.
  if (count == 0 || t.width == 0 || t.height == 0) return false;
  // The fallback texture's view goes into the layer bind group prepared below, so it must exist
  // first.
  if (auto ok = ensure_fallback_texture(scene); !ok) {
    print_line(stderr, "[vector_overlay] fallback texture: " + ok.error());
    return false;
  }
  const bool oit = scene.wboit_enabled;
  if (!pipelines_ready(stack, scene.color_format, oit))
    if (auto ok = create_vector_overlay_pipelines(stack, scene.color_format); !ok) {
      print_line(stderr, "[vector_overlay] pipelines: " + ok.error());
      return false;
    }
  // Prepared on every call, before either draw path.
  prepare_vector_overlay_bind_group(stack, scene.fallback_view.get());

  VectorOverlayDrawParams base;
  base.view_proj = camera.view_proj;
  // The fourth lighting slot carries the camera's x extent, paired with terrain_extent_z below.
  base.lighting = {scene.params.sun_intensity, scene.params.ambient, scene.params.shadow, camera.extent_x};
  base.terrain_extent_z = camera.extent_z;
  base.highlight_color = {1.0f, 0.8f, 0.0f, 0.5f};
  base.sun_dir = {camera.sun_dir.x, camera.sun_dir.y, camera.sun_dir.z};
  base.selected_feature_id = selected_feature_id;

  if (!oit) {
    // Only the alpha path checks the bind group here; the snapshot path checks it itself.
    if (!vector_overlay_bind_group_ready(stack)) return false;
    record_alpha_pass(stack, encoder, t, base, count);
    return true;
  }
  // Snapshots use per-call targets sized to the snapshot, not the scene's resizable ones.
  if (t.snapshot) {
    record_snapshot_oit(scene, encoder, t, base);
    return true;
  }
  // Sizes the scene's targets to the frame, recreating them only when the size changed.
  if (auto ok = ensure_wboit_targets(scene, t.width, t.height); !ok) {
    print_line(stderr, "[terrain_scene] WBOIT targets: " + ok.error());
    return false;
  }
  if (!g_wboit_line_printed.exchange(true)) print_line(stdout, "[render] WBOIT active: mode=" + scene.oit_mode);
  record_wboit_passes(scene, encoder, t.color, t.depth, base);
  return true;
}

}  // namespace mervane::viewer::terrain_scene
