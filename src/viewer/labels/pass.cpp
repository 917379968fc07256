/*
 * Records the label overlay after the frame's other passes. It hands the atlas and the layout's
 * glyph quads to the text overlay renderer, sets its uniforms and draws over the window. While a
 * snapshot texture exists, it draws the same overlay over that too, reusing the one instance
 * upload and uniform write.
 */
#include "viewer/labels/pass.hpp"

#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

// Loads what the target holds and draws the overlay over it.
void draw_labels(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label,
                 const scene::TextOverlayRenderer& overlay) {
  gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder, target, label, std::nullopt);
  overlay.render(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
}

void report(const gpu::Status& done) {
  if (!done) print_line(stderr, "[viewer] device error: " + done.error().message);
}

}  // namespace

void record_label_passes(Viewer& v, FrameContext& frame) {
  LabelManager& labels = v.labels;
  if (!labels.enabled || labels.glyph_instances.empty() || !v.text_overlay || !frame.encoder) return;
  scene::TextOverlayRenderer& overlay = *v.text_overlay;
  // The atlas is rebound on every recorded frame while it has a view; failures here and in the
  // upload are only printed, and recording goes on.
  if (labels.atlas.view) report(overlay.set_atlas(v.device.get(), labels.atlas.view.get()));
  overlay.uniforms.channels = 1.0f;
  overlay.uniforms.smoothing = 2.0f;
  report(overlay.upload_instances(v.device.get(), labels.glyph_instances));
  overlay.uniforms.enabled = 1.0f;
  overlay.write_uniforms(v.queue.get());
  draw_labels(frame.encoder.get(), frame.surface_view.get(), "viewer.labels.pass", overlay);
  if (v.snapshot_texture) {
    auto view = gpu::create_view(v.snapshot_texture.get(), "viewer.labels.snapshot.view");
    // Failing to make the snapshot view skips only the snapshot draw, because the window pass is
    // already recorded.
    if (!view) return print_line(stderr, "[viewer] device error: " + view.error().message);
    draw_labels(frame.encoder.get(), view->get(), "viewer.labels.pass.snapshot", overlay);
  }
}

}  // namespace mervane::viewer
