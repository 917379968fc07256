#pragma once
// The interactive viewer's terrain pass: a TerrainRenderer's viewer terrain
// drawn with the renderer's terrain pipeline straight into the viewer's
// colour target, on the viewer's command encoder.
//
//   auto ok = terrain::set_viewer_terrain(r, std::move(vt));  // once, or when the map changes
//   if (!ok) ... ok.error() names the refused value
//   bool drawn = terrain::render_terrain_viewer_frame(r, encoder, view, w, h);
#include <cstdint>
#include <string>

#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/uniforms.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

// Camera, projection and sun of the viewer terrain for a target of
// `target_width` x `target_height`. No GPU work.
TerrainUniforms viewer_uniforms(const ViewerTerrain& vt, uint32_t target_width, uint32_t target_height);

// Mesh grid side the pass draws (the terrain shader draws at least 64).
uint32_t viewer_grid_size(const ViewerTerrain& vt);

// Gives `r` a viewer terrain and makes its stand-in resources. Refuses a
// missing height view and a zero map size before creating anything.
Result<void, std::string> set_viewer_terrain(TerrainRenderer& r, ViewerTerrain vt);

// False, with nothing recorded or created, without a viewer terrain (or, logged,
// when a per-call object cannot be created); true once
// the pass "terrain.viewer.render_pass" is recorded. The target must have the
// renderer pipeline's colour format and sample count (Rgba8Unorm, 1). Errors
// of the recorded commands surface when the caller finishes the encoder.
bool render_terrain_viewer_frame(TerrainRenderer& r, WGPUCommandEncoder encoder, WGPUTextureView target,
                                 uint32_t target_width, uint32_t target_height);

}  // namespace mervane::terrain
