#pragma once
// The scene commands: snapshots, model loading, view modes, lighting,
// environment, sky, fog, HUD and the verification captures.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is a scene command (then executed), false with no
// effect for any other kind.
bool execute_scene_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
