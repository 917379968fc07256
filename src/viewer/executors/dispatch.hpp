#pragma once
// The command executors' entry: offers a command to the executors in their
// fixed order until one takes it.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// Runs `command` on the viewer: the GI commands, then the scene executor,
// then the IPC executor. A command none of them takes (Quit among them) is
// dropped without output. Failures are printed, never raised.
void execute_viewer_cmd(Viewer& viewer, ViewerCmd command);

}  // namespace mervane::viewer
