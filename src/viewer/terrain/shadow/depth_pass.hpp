#pragma once
// The terrain viewer's shadow depth passes: one pipeline drawing a 512 x 512
// grid displaced by the height map into each cascade of the scene's CSM
// renderer, the per-cascade uniforms and bind groups, and the moment
// hand-off for the VSM, EVSM and MSM techniques.
//
//   record_shadow_stage(scene, encoder, camera);   // once per lit frame
#include <cstdint>
#include <string>

#include "core/mat4.hpp"
#include "util/error.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

// Vertices per side of the shadow grid, whatever the height map's size.
inline constexpr uint32_t kShadowGridSide = 512;

// Runs init_shadows when needed, then makes the pipeline, one uniform buffer
// and one bind group per cascade; prints the "initialized" line.
Result<void, std::string> init_shadow_depth_pipeline(ViewerTerrainScene& scene);

// Fills the cascades of the CSM renderer's uniform copy for the camera's
// view and sun over its terrain extent, records one depth pass per cascade and,
// for a moment technique, the moment pass. The bind groups are re-made
// first when another height map replaced the one they bind.
Result<void, std::string> render_shadow_cascades(ViewerTerrainScene& scene, WGPUCommandEncoder encoder,
                                                 const CameraBlock& camera, float min_height, float zscale);

// The shadow steps of a lit frame: the pipeline on first need, then the
// cascades, unless the technique is "none". Failures are reported on
// standard error; the frame goes on with the maps it has.
void record_shadow_stage(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const CameraBlock& camera);

}  // namespace mervane::viewer::terrain_scene
