#pragma once
// The viewer window's interactive camera: an orbit camera and a fly camera
// side by side. Right-handed, Y up, radians; matrices are column-major.
//   dir(yaw, pitch) = (sin yaw cos pitch, sin pitch, cos yaw cos pitch)
// The controller only computes: the frame uploads the camera.
#include <optional>
#include <utility>

#include "core/mat4.hpp"
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

inline constexpr float kPitchLimit = 1.5607964f;

struct CameraController {
  std::optional<std::pair<float, float>> last_cursor;
  Vec3 orbit_target{0.0f, 0.0f, 0.0f};
  float orbit_distance = 10.0f;
  float orbit_yaw = 0.0f;
  float orbit_pitch = -0.3f;
  Vec3 orbit_up{0.0f, 1.0f, 0.0f};
  Vec3 fly_position{0.0f, 5.0f, -10.0f};
  float fly_yaw = 0.0f;
  float fly_pitch = 0.0f;
  Vec3 fly_up{0.0f, 1.0f, 0.0f};
  float fly_speed = 5.0f;
  float mouse_sensitivity = 0.005f;
  CameraMode mode = CameraMode::Orbit;
  bool dragging = false;
};

Vec3 camera_dir(float yaw, float pitch);
// Eye of the active camera.
Vec3 camera_eye(const CameraController& c);
// Right-handed look-at matrix of the active camera.
Mat4 camera_view_matrix(const CameraController& c);
// Makes `mode` active, keeping the eye and the view direction.
void toggle_camera_mode(CameraController& c, CameraMode mode);
// A drag of (dx, dy) pixels turns the active camera.
void camera_rotate(CameraController& c, float dx, float dy);
// A wheel amount zooms the orbit camera (nothing in Fps mode).
void camera_zoom(CameraController& c, float amount);

// Held movement axes, each in {-r, 0, r}.
struct MoveAxes {
  float forward = 0.0f;
  float right = 0.0f;
  float vertical = 0.0f;
};
// Moves the fly camera by the axes over `dt` seconds; Orbit mode moves nothing.
void camera_move(CameraController& c, const MoveAxes& axes, float dt);

// The viewer's projection: right-handed, depth 0..1, f = cos h / sin h with
// h = fov_deg x 0.017453292 x 0.5.
Mat4 viewer_projection(float fov_deg, float aspect, float znear, float zfar);

}  // namespace mervane::viewer
