#pragma once
// The terrain scene rendered offscreen at a size of the caller's choice,
// for snapshots; recorded into the caller's encoder, nothing submitted.
#include <cstdint>
#include <optional>

#include "gpu/handle.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

// A new "terrain_viewer.snapshot_color" (`format`, `width` x `height`,
// COPY_SRC | TEXTURE_BINDING | RENDER_ATTACHMENT) holding the terrain seen
// by the scene's camera; none without a terrain or when a target cannot be
// made. The snapshot writes its own uniform buffer, so an on-screen pass in
// the same encoder keeps its camera.
std::optional<gpu::Texture> render_to_texture(ViewerTerrainScene& scene, WGPUCommandEncoder encoder,
                                              WGPUTextureFormat format, uint32_t width, uint32_t height,
                                              uint32_t selected_feature_id);

}  // namespace mervane::viewer::terrain_scene
