/*
 * Swaps a test scene into the viewer and back. take_capture_scene_state moves the mesh buffers and
 * albedo out, sets the mesh transform to identity, and records the camera, display switches and
 * environment handles. restore_viewer_after_capture moves all of it back and clears what was built
 * over the capture's scene. The two calls pair in that order, and the restore consumes the
 * recorded state.
 */
#include "viewer/gi_verification/capture_state.hpp"

#include "screen_space/ssr.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {

CaptureSceneState take_capture_scene_state(Viewer& v) {
  CaptureSceneState s;
  s.vertex_buffer = std::move(v.mesh_vertex_buffer);
  s.index_buffer = std::move(v.mesh_index_buffer);
  // The moved-from handles are set empty explicitly, so the viewer holds no buffers until the
  // capture installs its own.
  v.mesh_vertex_buffer = {};
  v.mesh_index_buffer = {};
  s.index_count = v.mesh_index_count;
  const CameraController& c = v.camera;
  const Vec3 eye = camera_eye(c);
  Vec3 target = c.orbit_target;
  // Outside orbit mode the recorded target is the fly position plus the camera_dir vector for the
  // fly yaw and pitch.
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
  s.mesh_model = v.mesh_model;
  v.mesh_model = mat4_identity();
  // These are cloned rather than moved, so the viewer keeps its environment until a capture
  // replaces it; the restore then moves these clones back over whatever was installed.
  s.environment_texture = v.environment_texture.clone();
  s.lit_env_view = v.lit_env_view.clone();
  if (v.effects && v.effects->ssr) {
    s.ssr_env_recorded = true;
    s.ssr_env_view = v.effects->ssr->env_view.clone();
    s.ssr_env_sampler = v.effects->ssr->env_sampler.clone();
  }
  s.ssr_scene_loaded = v.ssr_scene_loaded;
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
  // Emptied so the geometry bind group is built again over the restored buffers and albedo.
  v.geom_bind_group_runtime = {};
  v.mesh_model = s.mesh_model;
  v.environment_texture = std::move(s.environment_texture);
  v.lit_env_view = std::move(s.lit_env_view);
  if (v.effects && v.effects->ssr) {
    screen_space::SsrRenderer& ssr = *v.effects->ssr;
    if (s.ssr_env_recorded) {
      ssr.env_view = std::move(s.ssr_env_view);
      ssr.env_sampler = std::move(s.ssr_env_sampler);
    } else {
      ssr.env_view = {};  // made during the capture: back to its placeholder
    }
    ssr.history_valid = false;
  }
  v.ssr_scene_loaded = s.ssr_scene_loaded;
}

}  // namespace mervane::viewer
