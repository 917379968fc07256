#pragma once
// The reflection test scene: a floor panel and a row of glossy spheres of
// rising roughness, an albedo image of sky and floor gradients crossed by a
// bright stripe, a striped environment cube and a fixed camera, all from the
// scene preset (read once per viewer and kept).
//
//   if (auto r = build_ssr_scene(viewer); !r) ...   // "SSR scene mesh is empty", GPU errors
#include <cstdint>
#include <utility>
#include <vector>

#include "gi_verification/ssr_preset.hpp"
#include "util/error_chain.hpp"

namespace mervane::viewer {

struct Viewer;

inline constexpr uint32_t kSsrAlbedoSize = 1024;
inline constexpr uint32_t kSsrEnvSize = 256;

// 1024 x 1024 RGBA8, rows from the top: sky gradient above the horizon row,
// floor gradient below, then the glowing stripe blended over its rows.
std::vector<uint8_t> ssr_albedo_image(const p5::SsrScenePreset& preset);

// 256 x 256 RGBA8 of vertical bands, bright and dark in turn; the stripe
// count is taken within 1..256.
std::vector<uint8_t> ssr_environment_image(const p5::SsrScenePreset& preset);

// Replaces the viewer's mesh, albedo, environment and camera by the scene
// and marks it installed. On an error the viewer keeps what it had, except
// the preset cached by the first call.
ChainResult<void> build_ssr_scene(Viewer& viewer);

// The LoadSsrPreset command: builds the scene and prints "[SSR] Loaded scene
// preset", or "[SSR] Failed to load preset: <error>" on standard error.
void execute_load_ssr_preset(Viewer& viewer);

// The vertex and index counts of the last scene mesh installed (process-wide).
void record_last_mesh_counts(uint32_t vertices, uint32_t indices);
std::pair<uint32_t, uint32_t> last_mesh_counts();

}  // namespace mervane::viewer
