/*
 * Sends mouse drags, wheel zoom and held-key movement to the orbit camera that has content: the
 * terrain viewer's when it holds a terrain, otherwise the point cloud's when it has points. The
 * terrain is tested first, so it wins whenever both exist.
 */
#include "viewer/scene_camera.hpp"

#include <algorithm>
#include <cmath>

#include "viewer/init.hpp"

namespace mervane::viewer {

namespace {

float clamp_to(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

terrain_scene::TerrainViewerParams* terrain_camera(Viewer& v) {
  if (!v.terrain_viewer || !v.terrain_viewer->has_terrain()) return nullptr;
  return &v.terrain_viewer->params;
}

pointcloud::PointCloudState* cloud_camera(Viewer& v) {
  if (!v.point_cloud || v.point_cloud->point_count == 0) return nullptr;
  return v.point_cloud.get();
}

}  // namespace

void rotate_scene_cameras(Viewer& v, float dx, float dy) {
  if (auto* t = terrain_camera(v)) {
    // At 0.3 per pixel, a 10-pixel drag to the right adds 3 to phi.
    t->phi += 0.3f * dx;
    t->theta = clamp_to(t->theta - 0.3f * dy, 5.0f, 85.0f);
  } else if (auto* c = cloud_camera(v)) {
    // Point-cloud steps are 0.005 per pixel, so a 100-pixel drag adds 0.5 to yaw.
    c->yaw += 0.005f * dx;
    c->pitch = clamp_to(c->pitch - 0.005f * dy, 0.1f, 1.5f);
  }
  camera_rotate(v.camera, dx, dy);
}

void zoom_scene_cameras(Viewer& v, float amount) {
  if (auto* t = terrain_camera(v)) {
    // The zoom is exponential: amount 2 scales the radius by exp(-0.1), about 0.905, so 1000
    // becomes about 905.
    t->radius = clamp_to(t->radius * std::exp(-0.05f * amount), 100.0f, 50000.0f);
  } else if (auto* c = cloud_camera(v)) {
    // The zoom is linear: amount 2 gives a factor of 0.8, and an amount of 10 or more makes the
    // factor zero or negative, which the clamp turns into 0.1.
    c->zoom = clamp_to(c->zoom * (1.0f - 0.1f * amount), 0.1f, 100.0f);
  } else {
    camera_zoom(v.camera, amount);
  }
}

bool move_scene_camera(Viewer& v, const MoveAxes& axes) {
  if (auto* t = terrain_camera(v)) {
    t->phi += 2.0f * axes.right;
    t->theta = clamp_to(t->theta - 2.0f * axes.forward, 5.0f, 85.0f);
    t->radius = clamp_to(t->radius * (1.0f - 0.02f * axes.vertical), 100.0f, 50000.0f);
    return true;
  }
  if (auto* c = cloud_camera(v)) {
    c->yaw += 0.02f * axes.right;
    c->pitch = clamp_to(c->pitch + 0.02f * axes.forward, 0.1f, 1.5f);
    c->zoom = clamp_to(c->zoom * (1.0f - 0.02f * axes.vertical), 0.1f, 100.0f);
    return true;
  }
  return false;
}

}  // namespace mervane::viewer
