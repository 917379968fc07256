#pragma once
// The scene cameras that mouse and keys steer before the controller's own:
// the terrain viewer's orbit while it holds a terrain, else the point
// cloud's orbit while it holds points.
#include "viewer/camera_controller.hpp"

namespace mervane::viewer {

struct Viewer;

// A drag of (dx, dy) pixels turns the scene camera that applies; the
// controller's active camera turns as well (camera_rotate).
void rotate_scene_cameras(Viewer& viewer, float dx, float dy);
// A wheel amount zooms exactly one camera: the terrain, the point cloud,
// else the controller (camera_zoom).
void zoom_scene_cameras(Viewer& viewer, float amount);
// The held axes of one frame move the terrain or point-cloud camera (per
// frame, without dt); false when neither applies and the controller moves.
bool move_scene_camera(Viewer& viewer, const MoveAxes& axes);

}  // namespace mervane::viewer
