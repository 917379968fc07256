#pragma once
// The on-screen frame's post chain: denoise -> fog -> depth of field ->
// lens. prepare_screen_post makes the passes and targets the frame needs
// and picks the main pass's target; record_screen_post, after the main
// pass, routes each stage's output into the next so that the last active
// stage writes the caller's target.
#include <cstdint>
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;
struct CameraBlock;

struct ScreenPostChain {
  bool lens = false;
  bool volumetrics = false;
  bool dof = false;
  bool denoise = false;
  WGPUTextureView main_target = nullptr;  // where the main pass draws
};

// Makes the scene's lens pass (PostProcessPass) unless it has one.
Result<void, std::string> ensure_post_process_pass(ViewerTerrainScene& scene);

ScreenPostChain prepare_screen_post(ViewerTerrainScene& scene, WGPUTextureView target, uint32_t width,
                                    uint32_t height);

void record_screen_post(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const ScreenPostChain& chain,
                        WGPUTextureView target, uint32_t width, uint32_t height, const CameraBlock& camera);

}  // namespace mervane::viewer::terrain_scene
