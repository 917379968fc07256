#pragma once
// The screen-space effects inside the viewer's frame: the effects camera
// block with the previous view-projection and the jitter advance, the depth
// pyramid with the enabled effects, and the reflection settings refresh.
#include <array>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "screen_space/gbuffer.hpp"

namespace mervane::viewer {

struct Viewer;

// The 352-byte block of this frame from its view and (jittered) projection;
// prev_view_proj as it stood before the frame.
screen_space::CameraParams effects_camera(const Viewer& viewer, const Mat4& view, const Mat4& proj);

// Uploads the block to every effect renderer, stores proj x view as the next
// frame's previous view-projection and advances the jitter.
void advance_effects_camera(Viewer& viewer, const Mat4& view, const Mat4& proj);

// The depth pyramid from "viewer.gbuf.z" and the enabled effects; a failure
// is dropped and the frame goes on.
void record_effects(Viewer& viewer, WGPUCommandEncoder encoder);

// The temporal resolve of the lit image when the TAA renderer is on, with
// the jitter offset this frame rendered with; whether it ran.
bool record_taa_resolve(Viewer& viewer, WGPUCommandEncoder encoder, std::array<float, 2> frame_jitter);

// Copies (ssr_max_steps, ssr_thickness, ssr_enabled) into the manager and,
// with an SSR renderer, uploads its settings. Nothing without a manager.
void apply_ssr_settings(Viewer& viewer);

}  // namespace mervane::viewer
