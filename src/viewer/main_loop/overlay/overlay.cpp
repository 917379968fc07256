/*
 * Records the overlay and terrain stages of a frame onto its encoder. Each stage draws to the
 * surface and, when a snapshot is pending and admitted, into a snapshot texture.
 * render_overlays_and_terrain runs them in order: the terrain viewer, then the terrain renderer
 * only if the viewer did not draw, and then the fallback only if neither drew and the render gate
 * is closed. The point cloud and the label passes come last. The terrain viewer stage may hand the
 * encoder to the motion-blur snapshot, which replaces it, and the run stops if no encoder comes
 * back.
 */
#include "viewer/main_loop/overlay/overlay.hpp"

#include <algorithm>
#include <cstdio>

#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "terrain/viewer_pass.hpp"
#include "viewer/init.hpp"
#include "viewer/labels/pass.hpp"
#include "viewer/main_loop/fallback.hpp"
#include "viewer/main_loop/overlay/motion_blur.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/frame/screen.hpp"

namespace mervane::viewer {

namespace {

// Empty without a request, or when requested_snapshot_size gives no size for it.
std::optional<SnapshotSize> pending_snapshot_size(const Viewer& v) {
  if (!v.snapshot_request) return std::nullopt;
  auto size = requested_snapshot_size(v);
  if (!size) return std::nullopt;
  return *size;
}

void record_point_cloud_pass(const Viewer& v, WGPUCommandEncoder encoder, WGPUTextureView target, const char* label,
                             uint32_t width, uint32_t height, pointcloud::PointCloudTarget slot) {
  const auto& cloud = *v.point_cloud;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The height is raised to at least 1 so a zero-height target cannot divide by zero; 1920 x 1080
  // gives an aspect of about 1.78.
  const Mat4 view_proj = pointcloud::point_cloud_view_proj(cloud, w / std::max(h, 1.0f));
  gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder, target, label, kPointCloudClear);
  pointcloud::draw_point_cloud(cloud, pass.get(), v.queue.get(), view_proj, w, h, slot);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace

std::string terrain_viewer_debug_line(bool snapshot_requested, std::optional<SnapshotSize> size) {
  std::string line = "[DEBUG main_loop] terrain_viewer path, has_terrain=true, snapshot_request=";
  line += snapshot_requested ? "true" : "false";
  line += ", terrain_snap_size=";
  line += size ? "Some((" + std::to_string(size->first) + ", " + std::to_string(size->second) + "))" : "None";
  return line;
}

bool render_terrain_viewer_stage(Viewer& v, FrameContext& frame) {
  if (!v.terrain_viewer || !v.terrain_viewer->has_terrain()) return false;
  std::optional<SnapshotSize> size = pending_snapshot_size(v);
  print_line(stderr, terrain_viewer_debug_line(v.snapshot_request.has_value(), size));
  // A size admit_snapshot_size rejects is dropped, so only the on-screen frame is drawn.
  if (size && !admit_snapshot_size(v, *size, kTerrainSceneSnapshotBytesPerPixel)) size.reset();
  const bool drawn =
      terrain_scene::render_to_screen(*v.terrain_viewer, frame.encoder.get(), frame.surface_view.get(),
                                      v.surface_config.width, v.surface_config.height, v.selected_feature_id);
  // The on-screen frame is already recorded on the encoder that the blur submits, so it is never
  // blurred; the encoder is then a new one.
  if (size && motion_blur_applies(*v.terrain_viewer)) {
    render_motion_blur_snapshot(v, frame.encoder, size->first, size->second);
  } else if (size) {
    // A plain snapshot at the requested size in the surface format, kept only when a texture comes
    // back.
    auto texture = terrain_scene::render_to_texture(*v.terrain_viewer, frame.encoder.get(), v.surface_config.format,
                                                    size->first, size->second, v.selected_feature_id);
    if (texture) v.snapshot_texture = std::move(*texture);
  }
  return drawn;
}

bool render_terrain_renderer_stage(Viewer& v, FrameContext& frame) {
  if (!v.terrain_renderer || !v.terrain_renderer->viewer_terrain) return false;
  terrain::TerrainRenderer& r = *v.terrain_renderer;
  // The renderer's pipeline draws one colour format; another target would
  // invalidate the whole frame's encoder.
  if (r.color_format != v.surface_config.format) return false;
  const bool drawn = terrain::render_terrain_viewer_frame(r, frame.encoder.get(), frame.surface_view.get(),
                                                          v.surface_config.width, v.surface_config.height);
  // Needs both the frame's snapshot size and a live request, and admission at the default bytes
  // per pixel.
  if (frame.snapshot_size && v.snapshot_request && admit_snapshot_size(v, *frame.snapshot_size)) {
    const auto [w, h] = *frame.snapshot_size;
    auto target = create_snapshot_target(v, "viewer.terrain.snapshot", {w, h});
    if (target) {
      // The same terrain frame recorded a second time, into the snapshot target at its own size.
      terrain::render_terrain_viewer_frame(r, frame.encoder.get(), target->view.get(), w, h);
      v.snapshot_texture = std::move(target->texture);
    } else {
      print_line(stderr, "Snapshot failed: " + target.error().message);
    }
  }
  return drawn;
}

void render_point_cloud_stage(Viewer& v, FrameContext& frame) {
  if (!v.point_cloud || !v.point_cloud->drawable()) return;
  record_point_cloud_pass(v, frame.encoder.get(), frame.surface_view.get(), "viewer.pointcloud.pass",
                          v.surface_config.width, v.surface_config.height, pointcloud::PointCloudTarget::Screen);
  // The snapshot pass needs a snapshot texture, which an earlier stage may have set this frame; it
  // draws at that texture's own width and height.
  if (!v.snapshot_texture) return;
  auto view = gpu::create_view(v.snapshot_texture.get(), "viewer.pointcloud.snapshot.view");
  if (!view) return;
  record_point_cloud_pass(v, frame.encoder.get(), view->get(), "viewer.pointcloud.pass.snapshot",
                          wgpuTextureGetWidth(v.snapshot_texture.get()), wgpuTextureGetHeight(v.snapshot_texture.get()),
                          pointcloud::PointCloudTarget::Snapshot);
}

void render_overlays_and_terrain(Viewer& v, FrameContext& frame, RenderGate gate) {
  // When the terrain viewer drew on screen, both the terrain renderer and the fallback are
  // skipped.
  bool skip_fallback = render_terrain_viewer_stage(v, frame);
  if (!frame.encoder) return;  // a motion-blurred snapshot could not open a new encoder
  if (!skip_fallback) skip_fallback = render_terrain_renderer_stage(v, frame);
  if (!skip_fallback && !render_gate_open(gate)) record_fallback(v, frame.encoder.get(), frame.surface_view.get(),
                                                                pending_snapshot_size(v));
  render_point_cloud_stage(v, frame);
  record_label_passes(v, frame);
}

}  // namespace mervane::viewer
