#pragma once
// Shared by the on-screen frame and the snapshot: the orbit camera from the
// scene's parameters, the simple terrain uniform block and the depth target.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"
#include "viewer/terrain/params.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

struct CameraBlock {
  float terrain_width = 0.0f;  // max(width, height) of the raster
  // World x spans the raster's width and z its height, one unit a cell.
  float extent_x = 0.0f;
  float extent_z = 0.0f;
  float h_range = 0.0f;
  float z_param = 0.0f;        // vertical scale written to terrain_params.w
  float height_extent = 0.0f;
  Vec3 target;
  Vec3 eye;
  Mat4 view_proj = mat4_identity();
  Vec3 sun_dir;
};

// The orbit camera looking at the terrain's centre, for a `width` x `height`
// target; `jitter` in pixels shifts the projection.
CameraBlock terrain_camera(const TerrainViewerParams& params, uint32_t raster_width, uint32_t raster_height,
                           float min_height, float max_height, uint32_t width, uint32_t height, bool pbr_active,
                           const std::optional<std::array<float, 2>>& jitter);

// The block a frame writes for `camera` and `params`.
TerrainUniforms terrain_uniforms(const CameraBlock& camera, const TerrainViewerParams& params, float min_height);
// The block a load writes: identity matrix and the fixed lighting defaults.
TerrainUniforms initial_terrain_uniforms(float min_height, float max_height, uint32_t terrain_width);

// Re-creates "terrain_viewer.depth" when the size differs from the last call's.
Result<void, std::string> ensure_depth_target(ViewerTerrainScene& scene, uint32_t width, uint32_t height);

}  // namespace mervane::viewer::terrain_scene

namespace mervane::viewer::terrain_scene {

// Records one main pass: clears `color` to the background (alpha 1) and
// `depth` to 1, then draws the grid with the simple pipeline and `group`.
void record_terrain_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView color, WGPUTextureView depth,
                         const TerrainViewerParams& params, WGPURenderPipeline pipeline, WGPUBindGroup group,
                         const ViewerTerrainData& terrain);

}  // namespace mervane::viewer::terrain_scene
