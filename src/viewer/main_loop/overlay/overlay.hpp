#pragma once
// The overlay and terrain step's stages, in frame order: the terrain
// viewer's scene, the terrain renderer's terrain, the fallback when neither
// the terrain nor the geometry path drew, and the point cloud. Each records
// on screen and, while a snapshot is pending, into the snapshot texture.
#include <optional>
#include <string>

#include "viewer/main_loop/frame.hpp"
#include "viewer/main_loop/snapshot.hpp"

namespace mervane::viewer {

// The point cloud's clear colour, on screen and in the snapshot.
inline constexpr WGPUColor kPointCloudClear{0.1, 0.1, 0.15, 1.0};

// "[DEBUG main_loop] terrain_viewer path, has_terrain=true,
// snapshot_request=<bool>, terrain_snap_size=<Some((W, H))|None>".
std::string terrain_viewer_debug_line(bool snapshot_requested, std::optional<SnapshotSize> size);

// Stage 1, when the terrain viewer holds a terrain: the debug line, the
// on-screen frame and the snapshot texture, motion-blurred when the scene
// asks for it (the frame's encoder is then a new one). True when it drew on
// screen.
bool render_terrain_viewer_stage(Viewer& viewer, FrameContext& frame);
// Stage 2, when the terrain renderer holds a terrain: on screen and, with a
// snapshot size, into "viewer.terrain.snapshot". True when it drew on screen.
bool render_terrain_renderer_stage(Viewer& viewer, FrameContext& frame);
// Stage 4: "viewer.pointcloud.pass" and, with a snapshot texture,
// "viewer.pointcloud.pass.snapshot"; nothing unless the cloud is drawable.
void render_point_cloud_stage(Viewer& viewer, FrameContext& frame);

}  // namespace mervane::viewer
