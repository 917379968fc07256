/*
 * Computes the viewer camera's eye, view matrix and projection, and applies mouse, wheel and key
 * input to it. A CameraController holds an orbit camera (target, distance, yaw, pitch) and a fly
 * camera (position, yaw, pitch) side by side. Its mode picks which of the two each function reads
 * or changes. toggle_camera_mode converts the active camera's pose into the other one.
 */
#include "viewer/camera_controller.hpp"

#include <algorithm>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"

namespace mervane::viewer {

namespace {
using camera::vadd;
using camera::vcross;
using camera::vdot;
using camera::vnormalize;
using camera::vscale;
using camera::vsub;
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
}  // namespace

// Yaw 0 and pitch 0 give (0, 0, 1); yaw pi/2 gives (1, 0, 0); the result always has length 1.
Vec3 camera_dir(float yaw, float pitch) {
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

Vec3 camera_eye(const CameraController& c) {
  if (c.mode == CameraMode::Fps) return c.fly_position;
  // The orbit eye sits orbit_distance along dir from the target, so it looks back along -dir; the
  // default pitch -0.3 puts the eye below the target.
  return vadd(c.orbit_target, vscale(camera_dir(c.orbit_yaw, c.orbit_pitch), c.orbit_distance));
}

Mat4 camera_view_matrix(const CameraController& c) {
  if (c.mode == CameraMode::Fps)
    return camera::view_matrix_look_at(c.fly_position, vadd(c.fly_position, camera_dir(c.fly_yaw, c.fly_pitch)), c.fly_up);
  return camera::view_matrix_look_at(camera_eye(c), c.orbit_target, c.orbit_up);
}

void toggle_camera_mode(CameraController& c, CameraMode mode) {
  if (mode == c.mode) return;
  // To Fps: the fly camera starts at the orbit eye, and asin and atan2 invert camera_dir for the
  // unit direction towards the target.
  if (mode == CameraMode::Fps) {
    Vec3 eye = camera_eye(c);
    Vec3 f = vnormalize(vsub(c.orbit_target, eye));
    c.fly_position = eye;
    c.fly_pitch = std::asin(f.y);
    c.fly_yaw = std::atan2(f.x, f.z);
  } else {
    // To Orbit: the target goes orbit_distance ahead, and yaw + pi with negated pitch gives -dir,
    // so the orbit eye lands on the fly position.
    c.orbit_target = vadd(c.fly_position, vscale(camera_dir(c.fly_yaw, c.fly_pitch), c.orbit_distance));
    c.orbit_yaw = c.fly_yaw + static_cast<float>(M_PI);
    c.orbit_pitch = -c.fly_pitch;
  }
  c.mode = mode;
}

void camera_rotate(CameraController& c, float dx, float dy) {
  float& yaw = c.mode == CameraMode::Orbit ? c.orbit_yaw : c.fly_yaw;
  float& pitch = c.mode == CameraMode::Orbit ? c.orbit_pitch : c.fly_pitch;
  yaw -= c.mouse_sensitivity * dx;
  // The limit is just under pi/2, so the view direction never becomes parallel to the up vector;
  // yaw is left unwrapped.
  pitch = clampf(pitch - c.mouse_sensitivity * dy, -kPitchLimit, kPitchLimit);
}

void camera_zoom(CameraController& c, float amount) {
  // Each unit scales the distance by 10 percent, e.g. 10 x (1 + 0.1 x 3) = 13; results are clamped
  // to 0.1..1000.
  if (c.mode == CameraMode::Orbit) c.orbit_distance = clampf(c.orbit_distance * (1.0f + 0.1f * amount), 0.1f, 1000.0f);
}

void camera_move(CameraController& c, const MoveAxes& axes, float dt) {
  if (c.mode != CameraMode::Fps) return;
  Vec3 d = camera_dir(c.fly_yaw, c.fly_pitch);
  // For d = (0, 0, 1) and up (0, 1, 0), d x up is (-1, 0, 0), the right side of a camera looking
  // down +z.
  Vec3 side = vnormalize(vcross(d, c.fly_up));
  Vec3 motion = vadd(vadd(vscale(d, axes.forward), vscale(side, axes.right)), vscale(c.fly_up, axes.vertical));
  // Forward 1 at speed 5 over 0.1 s moves 0.5 units.
  c.fly_position = vadd(c.fly_position, vscale(motion, c.fly_speed * dt));
}

Mat4 viewer_projection(float fov_deg, float aspect, float znear, float zfar) {
  float h = fov_deg * 0.017453292f * 0.5f;
  // f is the cotangent of half the vertical field of view.
  float f = std::cos(h) / std::sin(h);
  float r = zfar / (znear - zfar);
  // Column-major: column 2 is (0, 0, r, -1) and column 3 is (0, 0, znear x r, 0), which maps view
  // z = -znear to depth 0 and z = -zfar to depth 1.
  return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, r, -1, 0, 0, znear * r, 0};
}

}  // namespace mervane::viewer
