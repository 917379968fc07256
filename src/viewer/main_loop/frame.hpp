#pragma once
// One viewer frame in four steps: begin (surface texture, snapshot size,
// encoder), geometry and lighting (the render gate), overlays and terrain
// (the fallback) and finish (submit, snapshot, present, counters, title).
// Only a failed surface acquisition stops a frame; it comes back as the status.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/handle.hpp"
#include "viewer/main_loop/snapshot.hpp"
#include "viewer/surface.hpp"

namespace mervane::viewer {

struct Viewer;

struct FrameContext {
  gpu::Texture surface_texture;
  gpu::TextureView surface_view;
  std::optional<SnapshotSize> snapshot_size;
  gpu::CommandEncoder encoder;  // "Render Encoder"
};

// The six readiness flags of the geometry path, one byte each, low byte
// first: effects manager, G-buffer pipeline, camera buffer, vertex buffer,
// depth view, G-buffer layout.
using RenderGate = uint64_t;
RenderGate pack_render_gate(bool gi, bool pipe, bool cam, bool vb, bool z, bool bgl);
bool render_gate_open(RenderGate gate);

FrameStatus render_frame(Viewer& viewer);

// The steps, in frame order.
std::optional<FrameContext> begin_frame(Viewer& viewer, FrameStatus& failure);
RenderGate render_geometry_and_lighting(Viewer& viewer, WGPUCommandEncoder encoder);
void render_overlays_and_terrain(Viewer& viewer, FrameContext& frame, RenderGate gate);
void finish_frame(Viewer& viewer, FrameContext& frame);

// Frames per second over a window of `elapsed`: frames / (whole seconds +
// nanoseconds / 1e9), in single precision.
float frames_per_second(uint32_t frames, std::chrono::nanoseconds elapsed);
// "{title} | FPS: {fps:.1} | Mode: {Orbit|Fps} | Viz: {material|normal|depth|gi|lit}".
std::string viewer_window_title(const Viewer& viewer);

}  // namespace mervane::viewer
