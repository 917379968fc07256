/*
 * Carries out the IPC command kinds through IpcExecutor, a visitor over ViewerCmd: each handled
 * kind runs and returns true, and the template catch-all returns false, which is how
 * execute_ipc_cmd tells its caller whether the kind belongs here. The bundle, size, sun-direction
 * and z-scale handlers only print an acknowledgement and change no Viewer state. The FOV,
 * depth-range, camera and IBL handlers write the Viewer directly. Snapshot-with-size and transform
 * are passed on to the snapshot and scene executors. set_camera_look_at turns an eye/target pair
 * into both the orbit and the fly parameters.
 */
#include "viewer/executors/ipc_cmd.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/format.hpp"
#include "viewer/executors/lit_params.hpp"
#include "viewer/executors/scene_cmd.hpp"
#include "viewer/executors/snapshot.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"
#include "viewer/state/ibl.hpp"

namespace mervane::viewer {
namespace {

// Copies the three components of a command's Floats3 into a Vec3, for printing and for the camera
// fields.
Vec3 vec3(const Floats3& a) { return {a[0], a[1], a[2]}; }

struct IpcExecutor {
  Viewer& v;

  // The default name "scene" appears only in the message; no bundle is written here.
  bool operator()(const cmd::SaveBundle& c) {
    print_line(stdout, "SaveBundle requested: " + c.path + " (name: " + c.name.value_or("scene") + ")");
    return true;
  }
  bool operator()(const cmd::LoadBundle& c) {
    print_line(stdout, "LoadBundle requested: " + c.path);
    return true;
  }
  bool operator()(const cmd::SetVizDepthMax& c) {
    // The depth view's far value.
    v.viz_depth_max = c.value;
    return true;
  }
  // Values outside the range are clamped, not refused: 200 becomes 179 and 0.5 becomes 1.0, and
  // the message reports the stored angle.
  bool operator()(const cmd::SetFov& c) {
    // NaN keeps the current angle: the projection has no sensible NaN form.
    if (!std::isnan(c.value)) v.config.fov_deg = std::clamp(c.value, 1.0f, 179.0f);
    print_line(stdout, "FOV set to " + fmt::fixed(v.config.fov_deg, 1) + "\u00b0");
    return true;
  }
  bool operator()(const cmd::SetCamLookAt& c) {
    // A refused placement still returns true, because the command was handled; the only sign of
    // failure is the message on standard error.
    if (!set_camera_look_at(v.camera, c.eye, c.target, c.up)) {
      print_line(stderr, "Camera: eye and target must be distinct finite points; camera unchanged");
      return true;
    }
    print_line(stdout, "Camera: eye=" + vec3(c.eye).display() + " target=" + vec3(c.target).display() +
                           " up=" + vec3(c.up).display());
    return true;
  }
  bool operator()(const cmd::SetSize& c) {
    print_line(stdout, "Requested size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " (resize via window manager)");
    return true;
  }
  bool operator()(const cmd::SetSunDirection& c) {
    print_line(stdout, "Sun direction: azimuth=" + fmt::fixed(c.azimuth_deg, 1) + "\u00b0 elevation=" +
                           fmt::fixed(c.elevation_deg, 1) + "\u00b0");
    return true;
  }
  bool operator()(const cmd::SetIbl& c) {
    // ibl_intensity_refused has already printed its own message, so a refused intensity leaves the
    // current environment and lit settings exactly as they were.
    if (ibl_intensity_refused(c.intensity)) return true;  // before anything is loaded
    if (auto loaded = load_viewer_ibl(v, c.path); !loaded) {
      print_line(stderr, "IBL load failed: " + loaded.error());
      return true;
    }
    // The intensity already passed the cap check, so this call cannot refuse; a positive intensity
    // also switches the IBL term on.
    set_lit_ibl(v, c.intensity);
    print_line(stdout, "Loaded IBL: " + c.path + " with intensity " + fmt::fixed(c.intensity, 2));
    return true;
  }
  // The check only chooses the message and its stream; the z-scale value is not stored.
  bool operator()(const cmd::SetZScale& c) {
    if (v.terrain_renderer)
      print_line(stdout, "Terrain z-scale set to " + fmt::fixed(c.value, 2) + " (terrain scene attached)");
    else
      print_line(stderr, "SetZScale error: z-scale only applies to terrain scenes");
    return true;
  }
  bool operator()(const cmd::SnapshotWithSize& c) {
    execute_snapshot_with_size(v, c);
    return true;
  }

  bool operator()(const cmd::SetTransform& c) {
    execute_set_transform(v, c);
    return true;
  }

  // Every kind without an overload above lands here, so adding a new IPC kind needs its own
  // operator() or it silently goes to another executor.
  template <typename Other>
  bool operator()(const Other&) {
    return false;
  }
};

}  // namespace

// Example: eye (0,0,5) and target (0,0,0) give dx=0, dy=0, dz=-5 and length 5, so s=0, orbit yaw
// atan2(0,5)=0, fly yaw atan2(0,-5)=pi, and both pitches are 0.
bool set_camera_look_at(CameraController& cam, const Floats3& eye, const Floats3& target, const Floats3& up) {
  const float dx = target[0] - eye[0], dy = target[1] - eye[1], dz = target[2] - eye[2];
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float up_sq = up[0] * up[0] + up[1] * up[1] + up[2] * up[2];
  // Written as !(length > 0) so that a NaN length is refused too, alongside eye equal to target;
  // all fields stay untouched on this path.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  // s is the sine of the pitch from eye toward target: +1 looks straight up, -1 straight down.
  const float s = std::clamp(dy / length, -1.0f, 1.0f);  // rounding can leave |s| just above 1
  Vec3 up_unit{0.0f, 1.0f, 0.0f};  // also for a NaN or infinite up
  if (up_sq > 0.0f && std::isfinite(up_sq)) {
    const float n = std::sqrt(up_sq);
    up_unit = {up[0] / n, up[1] / n, up[2] / n};
  }
  cam.mode = CameraMode::Orbit;
  cam.orbit_target = vec3(target);
  // Floors the orbit radius at 0.01 for near-coincident points that passed the zero check.
  cam.orbit_distance = std::max(length, 0.01f);
  // The orbit angles describe the direction from target back to eye, so they are the negations of
  // the fly angles: the yaws differ by pi and the pitches by sign.
  cam.orbit_yaw = std::atan2(-dx, -dz);
  cam.orbit_pitch = std::asin(-s);
  cam.orbit_up = up_unit;
  cam.fly_position = vec3(eye);
  cam.fly_yaw = std::atan2(dx, dz);
  cam.fly_pitch = std::asin(s);
  cam.fly_up = up_unit;
  return true;
}

// std::visit picks the IpcExecutor overload that matches the variant's active kind; its bool is
// the result.
bool execute_ipc_cmd(Viewer& viewer, const ViewerCmd& command) { return std::visit(IpcExecutor{viewer}, command); }

}  // namespace mervane::viewer
