#pragma once
// The IPC commands: field of view, camera placement, output and snapshot
// sizes, the depth-view range, and the acknowledged bundle, sun-direction
// and terrain z-scale requests.
#include "viewer/camera_controller.hpp"
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is one of the kinds above (then executed, whatever the
// outcome), false with no effect for any other kind.
bool execute_ipc_cmd(Viewer& viewer, const ViewerCmd& command);

// Places both cameras at `eye` looking at `target` and makes Orbit active.
// Eye equal to target, or an eye or target that is not finite, leave the
// camera unchanged and return false. A zero or non-finite `up` counts as +Y.
bool set_camera_look_at(CameraController& camera, const Floats3& eye, const Floats3& target, const Floats3& up);

}  // namespace mervane::viewer
