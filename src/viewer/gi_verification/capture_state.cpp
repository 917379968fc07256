#include "viewer/gi_verification/capture_state.hpp"

#include "viewer/init.hpp"

namespace mervane::viewer {

CaptureSceneState take_capture_scene_state(Viewer& v) {
  CaptureSceneState s;
  s.vertex_buffer = std::move(v.mesh_vertex_buffer);
  s.index_buffer = std::move(v.mesh_index_buffer);
  v.mesh_vertex_buffer = {};
  v.mesh_index_buffer = {};
  s.index_count = v.mesh_index_count;
  const CameraController& c = v.camera;
  const Vec3 eye = camera_eye(c);
  Vec3 target = c.orbit_target;
  if (c.mode != CameraMode::Orbit) {
    const Vec3 d = camera_dir(c.fly_yaw, c.fly_pitch);
    target = {c.fly_position.x + d.x, c.fly_position.y + d.y, c.fly_position.z + d.z};
  }
  s.eye = {eye.x, eye.y, eye.z};
  s.target = {target.x, target.y, target.z};
  s.viz_mode = v.viz_mode;
  s.gi_viz_mode = v.gi_viz_mode;
  s.sky_enabled = v.sky_enabled;
  s.fog_enabled = v.fog_enabled;
  s.camera_mode = c.mode;
  s.camera = c;
  s.albedo_texture = std::move(v.albedo_texture);
  s.albedo_texture_desc = v.albedo_texture_desc;
  s.albedo_view = std::move(v.albedo_view);
  v.albedo_texture = {};
  v.albedo_view = {};
  return s;
}

void restore_viewer_after_capture(Viewer& v, CaptureSceneState s) {
  v.mesh_vertex_buffer = std::move(s.vertex_buffer);
  v.mesh_index_buffer = std::move(s.index_buffer);
  v.mesh_index_count = s.index_count;
  v.viz_mode = s.viz_mode;
  v.gi_viz_mode = s.gi_viz_mode;
  v.sky_enabled = s.sky_enabled;
  v.fog_enabled = s.fog_enabled;
  v.camera = s.camera;
  v.albedo_texture = std::move(s.albedo_texture);
  v.albedo_texture_desc = s.albedo_texture_desc;
  v.albedo_view = std::move(s.albedo_view);
  v.geom_bind_group_runtime = {};
}

}  // namespace mervane::viewer
