#pragma once
// The lit-terrain steps shared by the frames: the pipeline made on first
// need and the 224-byte uniform block built from the frame's camera.
#include <cstdint>

#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/scene/pipeline_init.hpp"

namespace mervane::viewer::terrain_scene {

// With `pbr_config.enabled`, makes the PBR pipeline when absent; true when
// the PBR path is on and its pipeline exists.
bool pbr_stage_active(ViewerTerrainScene& scene);

// The lit shader's block for a frame of width x height seen by `camera`.
TerrainPbrUniforms pbr_uniforms(const ViewerTerrainScene& scene, const CameraBlock& camera, uint32_t width,
                                uint32_t height);

}  // namespace mervane::viewer::terrain_scene
