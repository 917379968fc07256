#pragma once
// The command executors' entry: one arm per built command kind.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// Runs `command` on the viewer; false when no executor handles its kind.
bool execute_viewer_command(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
