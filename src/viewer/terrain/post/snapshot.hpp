#pragma once
// The snapshot's post effects (fog, depth of field, lens), each into a
// fresh texture of the caller's format that replaces the current image.
#include <cstdint>

#include "gpu/handle.hpp"
#include "viewer/terrain/post/fullscreen.hpp"
#include "viewer/terrain/post/volumetrics.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;
struct CameraBlock;

// Runs the enabled effects over `current` (the snapshot colour target, with
// `depth` its depth view) and returns the last output; an effect whose pass
// or target cannot be made is skipped with a line on standard error.
PostTarget apply_snapshot_effects(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureFormat format,
                                  const CameraBlock& camera, WGPUTextureView depth, PostTarget current);

// The fog block of a frame seen by `camera` at width x height.
VolumetricsUniforms frame_volumetrics_uniforms(const ViewerTerrainScene& scene, const CameraBlock& camera,
                                               uint32_t width, uint32_t height);

}  // namespace mervane::viewer::terrain_scene
