#pragma once
// The viewer's SSR settings handed to the effects manager.
namespace mervane::viewer {

struct Viewer;

// Copies ssr_max_steps, ssr_thickness and ssr_enabled into the effects
// manager and, when its SSR renderer exists, uploads the SSR settings block.
// Nothing without a manager.
void update_gi_camera_uniforms(Viewer& viewer);

}  // namespace mervane::viewer
