#pragma once
// The screen-space GI commands: effect switches, the seed, the SSAO, SSGI and
// SSR settings, the composite weights, the G-buffer dump request, the value
// queries and the status report. Answers and confirmations go to standard
// output, failures to standard error; nothing is raised.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is one of the kinds above (then executed), false with
// no effect for any other kind.
bool execute_gi_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
