#pragma once
// The vector overlay stage of the terrain frames: after the terrain pass,
// the visible layers are drawn over it alpha-blended or, with
// `wboit_enabled`, through the weighted blended transparency passes.
#include <cstdint>

#include "gpu/handle.hpp"
#include "viewer/terrain/frame/helpers.hpp"

namespace mervane::viewer::terrain_scene {

struct VectorStageTarget {
  WGPUTextureView color = nullptr;  // the frame's main target, holding the terrain
  WGPUTextureView depth = nullptr;  // its depth, holding the terrain's
  uint32_t width = 0;
  uint32_t height = 0;
  bool snapshot = false;  // per-call transparency targets and the "[snapshot]" lines
};

// Records the stage when the stack is enabled and has a visible layer;
// true when anything was recorded.
bool record_vector_overlay_stage(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const VectorStageTarget& target,
                                 const CameraBlock& camera, uint32_t selected_feature_id);

}  // namespace mervane::viewer::terrain_scene
