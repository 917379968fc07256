#pragma once
// The terrain scene's on-screen frame, recorded into the viewer's frame
// encoder; nothing is submitted here.
#include <cstdint>

#include "gpu/handle.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

// Draws the loaded terrain into `target` (`width` x `height`) with the
// scene's depth target; false, with nothing recorded, without a terrain.
// `selected_feature_id` (0 for none) is for the vector overlay draws.
bool render_to_screen(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureView target, uint32_t width,
                      uint32_t height, uint32_t selected_feature_id);

}  // namespace mervane::viewer::terrain_scene
