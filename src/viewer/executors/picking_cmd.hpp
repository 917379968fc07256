#pragma once
// The picking commands: the lasso switch of the viewer's picking manager and
// the selection requests, acknowledged on standard output.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is SetLassoMode, ClearSelection, PollPickEvents or
// GetLassoState (then executed), false with no effect for any other kind.
bool execute_picking_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
