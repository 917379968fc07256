/*
 * Drives one viewer frame through four steps that share the Viewer and one FrameContext, which
 * owns the surface texture, its view and the frame's encoder. begin_frame acquires the surface
 * texture, resolves any snapshot size, opens the encoder, lays out labels and records the sky.
 * render_geometry_and_lighting records the G-buffer, fog, effects, lit, TAA and composite passes
 * as far as the viewer's resources allow, and returns the packed readiness gate that
 * render_overlays_and_terrain receives. finish_frame then submits, writes any pending snapshot,
 * presents, and updates the counters, the FPS window and the title.
 */
#include "viewer/main_loop/frame.hpp"

#include <algorithm>
#include <cstdio>

#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/debug_log.hpp"
#include "viewer/init.hpp"
#include "viewer/gi_verification/capture_queue.hpp"
#include "viewer/gi_verification/dump.hpp"
#include "viewer/labels/layout.hpp"
#include "viewer/main_loop/geometry/fog.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/main_loop/postfx/lit.hpp"
#include "viewer/main_loop/sky.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

// Maps viz_mode to the name shown in the title; any value above 4 shows as "material", the same as
// mode 0.
const char* viz_name(uint8_t mode) {
  switch (mode) {
    case 0: return "material";
    case 1: return "normal";
    case 2: return "depth";
    case 3: return "gi";
    case 4: return "lit";
    default: return "material";
  }
}

}  // namespace

// Each flag takes one byte holding 0 or 1, low byte first: all six true gives 0x010101010101, and
// only the effects flag false gives 0x010101010100.
RenderGate pack_render_gate(bool gi, bool pipe, bool cam, bool vb, bool z, bool bgl) {
  RenderGate gate = 0;
  int shift = 0;
  for (bool flag : {gi, pipe, cam, vb, z, bgl}) {
    gate |= static_cast<RenderGate>(flag ? 1 : 0) << shift;
    shift += 8;
  }
  return gate;
}

// The gate is open only when the first five bytes are exactly 1 and the sixth is non-zero, so a
// gate from pack_render_gate is open only when all six flags were true.
bool render_gate_open(RenderGate gate) {
  for (int i = 0; i < 5; ++i)
    if (((gate >> (8 * i)) & 0xFF) != 1) return false;
  return ((gate >> 40) & 0xFF) != 0;
}

std::optional<FrameContext> begin_frame(Viewer& v, FrameStatus& failure) {
  AcquiredTexture acquired = v.surface->acquire();
  // A status of Ok with no texture is reported as Lost, so a caller never receives Ok for a frame
  // that was not begun.
  if (acquired.status != FrameStatus::Ok || !acquired.texture) {
    failure = acquired.status == FrameStatus::Ok ? FrameStatus::Lost : acquired.status;
    return std::nullopt;
  }
  FrameContext frame;
  frame.surface_texture = std::move(acquired.texture);
  auto view = gpu::create_view(frame.surface_texture.get(), "viewer.surface.view");
  if (!view) {
    failure = FrameStatus::Lost;
    return std::nullopt;
  }
  frame.surface_view = std::move(*view);
  if (v.frame_count == 0) print_line(stderr, "[viewer-debug] entering render loop (first frame)");
  frame.snapshot_size = resolve_snapshot_request(v);
  auto encoder = gpu::create_command_encoder(v.device.get(), "Render Encoder");
  if (!encoder) {
    // A device that cannot record: the frame is not shown, the request waits.
    print_line(stderr, "[viewer] device error: " + encoder.error().message);
    failure = FrameStatus::Lost;
    return std::nullopt;
  }
  frame.encoder = std::move(*encoder);
  layout_viewer_labels(v);
  record_sky_pass(v, frame.encoder.get());
  return frame;
}

RenderGate render_geometry_and_lighting(Viewer& v, WGPUCommandEncoder encoder) {
  const bool flags[6] = {v.effects.has_value(),
                         static_cast<bool>(v.gbuf_geom_pipeline),
                         static_cast<bool>(v.gbuf_camera_buffer),
                         static_cast<bool>(v.mesh_vertex_buffer),
                         static_cast<bool>(v.gbuf_depth_view),
                         static_cast<bool>(v.geom_bind_group_layout)};
  const RenderGate gate = pack_render_gate(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]);
  if (v.snapshot_request) append_debug_log(gate_log_line(v, flags));
  // The warning is printed once per viewer: gate_warned stays set, so later frames with a closed
  // gate stay silent.
  if (!render_gate_open(gate) && !v.gate_warned) {
    print_line(stderr, "[viewer-debug] render gate: " + gate_flags_text(flags));
    v.gate_warned = true;
  }
  if (!v.geom_bind_group_runtime) create_runtime_geom_bind_group(v);
  // Without the layout, the effects or the depth view nothing is recorded and the gate is returned
  // as is; a missing vertex buffer or runtime bind group only skips the geometry pass below, while
  // fog, effects and composite still run.
  if (!v.geom_bind_group_layout || !v.effects || !v.gbuf_depth_view) return gate;

  // Copied before the geometry pass and the effects camera advance, so the TAA resolve receives
  // the offset this frame's projection was built with.
  const std::array<float, 2> frame_jitter = v.taa_jitter.offset;
  if (v.mesh_vertex_buffer && v.geom_bind_group_runtime) {
    const Mat4 proj = frame_projection(v.config.fov_deg, v.surface_config.width, v.surface_config.height,
                                       v.config.znear, v.config.zfar, v.taa_jitter);
    const Mat4 view = camera_view_matrix(v.camera);
    record_geometry_pass(v, encoder, proj, view);
    advance_effects_camera(v, view, proj);
  }
  if (v.fog_enabled) record_fog_passes(v, encoder, v.effects->gbuffer.depth_view.get());
  const auto& enabled = v.effects->enabled;
  if (std::find(enabled.begin(), enabled.end(), screen_space::ScreenSpaceEffect::SSR) != enabled.end())
    record_pre_ssr_lit_pass(v, encoder);
  record_effects(v, encoder);
  if (!v.comp_bgl || !v.comp_pipeline) return gate;
  // Mode 4 is "lit": only then is the lit compute pass recorded, ahead of the TAA resolve and the
  // composite.
  if (v.viz_mode == 4) record_lit_pass(v, encoder, "viewer.lit.bg", "viewer.lit.compute", true);
  const bool taa_ran = record_taa_resolve(v, encoder, frame_jitter);
  record_composite(v, encoder, taa_ran);
  return gate;
}

float frames_per_second(uint32_t frames, std::chrono::nanoseconds elapsed) {
  const int64_t ns = elapsed.count();
  // Whole seconds and the nanosecond remainder are converted separately, so a large count keeps
  // its fraction: 1'250'000'000 ns gives 1 + 0.25 seconds, and 60 frames give 48.
  const float seconds = static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
  return static_cast<float>(frames) / seconds;
}

std::string viewer_window_title(const Viewer& v) {
  return v.config.title + " | FPS: " + fmt::fixed(v.fps, 1) + " | Mode: " +
         (v.camera.mode == CameraMode::Orbit ? "Orbit" : "Fps") + " | Viz: " + viz_name(v.viz_mode);
}

void finish_frame(Viewer& v, FrameContext& frame) {
  if (frame.encoder) {
    auto submitted = gpu::submit(v.device.get(), v.queue.get(), std::move(frame.encoder));
    if (!submitted) print_line(stderr, "[viewer] device error: " + submitted.error().message);
  }
  write_pending_snapshot(v);
  v.surface->present();
  // The request is cleared even when the dump fails, so a failure is reported once and the dump is
  // not retried.
  if (v.dump_gbuffer_requested) {
    if (auto dumped = dump_gbuffer(v); !dumped) print_line(stderr, "[P5] dump failed: " + dumped.error().message());
    v.dump_gbuffer_requested = false;
  }
  v.frame_count += 1;
  v.fps_frames += 1;
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - v.fps_window_start);
  // Once at least a second has passed, the rate is taken over the whole window, the window
  // restarts at a fresh clock reading, and the title is refreshed; the title changes only at these
  // moments.
  if (elapsed >= std::chrono::seconds(1)) {
    v.fps = frames_per_second(v.fps_frames, elapsed);
    v.fps_frames = 0;
    v.fps_window_start = std::chrono::steady_clock::now();
    if (v.window.set_title) v.window.set_title(viewer_window_title(v));
  }
  if (!v.capture_queue.empty()) drain_capture_queue(v, viewer_capture_arms());
}

FrameStatus render_frame(Viewer& v) {
  FrameStatus failure = FrameStatus::Lost;
  std::optional<FrameContext> frame = begin_frame(v, failure);
  if (!frame) return failure;
  const RenderGate gate = render_geometry_and_lighting(v, frame->encoder.get());
  render_overlays_and_terrain(v, *frame, gate);
  finish_frame(v, *frame);
  return FrameStatus::Ok;
}

}  // namespace mervane::viewer
