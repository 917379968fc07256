#pragma once
// The reflection test scene: a floor panel and a row of glossy spheres of
// rising roughness, an albedo image of sky and floor gradients crossed by a
// bright stripe, a striped environment cube and a fixed camera, all from the
// scene preset (read once per viewer and kept). The preset places spheres,
// floor and stripe in the image (fractions of its width and height); the
// scene is built for the camera and the surface so that they appear there.
//
//   if (auto r = build_ssr_scene(viewer); !r) ...   // "SSR scene mesh is empty", GPU errors
#include <cstdint>
#include <utility>
#include <vector>

#include "core/mat4.hpp"
#include "gi_verification/ssr_preset.hpp"
#include "util/error_chain.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::viewer {

struct Viewer;
struct CameraController;

inline constexpr uint32_t kSsrAlbedoSize = 1024;
inline constexpr uint32_t kSsrEnvSize = 256;

// 1024 x 1024 RGBA8, rows from the top: sky gradient above the horizon row,
// floor gradient below, then the glowing stripe blended over its rows.
std::vector<uint8_t> ssr_albedo_image(const p5::SsrScenePreset& preset);

// 256 x 256 RGBA8 of vertical bands, bright and dark in turn; the stripe
// count is taken within 1..256.
std::vector<uint8_t> ssr_environment_image(const p5::SsrScenePreset& preset);

// The camera a scene is built for: its eye, the unit axes of its view
// matrix and the projection's x and y scales (ndc = scale * view / depth).
struct SsrSceneCamera {
  Vec3 eye, right, up, forward;
  float scale_x = 1.0f, scale_y = 1.0f;
};
SsrSceneCamera ssr_scene_camera(const CameraController& camera, const Mat4& projection);

// The image fractions (0 at the left and the top) and the view depth of a
// world point.
struct ImagePoint {
  float x = 0.0f, y = 0.0f, depth = 0.0f;
};
ImagePoint project_to_image(const SsrSceneCamera& camera, const Vec3& world);

struct SsrSceneMesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  uint32_t floor_vertices = 0;  // the floor panel comes first
};

// Sphere i centred on the view ray through (offset_x, center_y) of the image
// at the depth of the camera's look-at distance `focus`, sized so that its
// outline is radius x image height across; a level floor panel under the
// lowest sphere whose far edge lies on the image row floor.start_y and that
// reaches below the image, its texture mapped by image row so that the
// albedo's stripe and floor rows fall on the rows the preset names.
SsrSceneMesh ssr_scene_mesh(const p5::SsrScenePreset& preset, const SsrSceneCamera& camera, float focus);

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
