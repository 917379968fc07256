#pragma once
// The transparency and temporal anti-aliasing commands: the OIT switch and
// mode (the viewer's and the terrain scene's), TAA on/off, status and
// parameters. A TAA command acts on the terrain scene while a terrain is
// loaded, otherwise on the viewer's own frame path; the status query always
// reports the viewer's path.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is one of the kinds above (then executed), false with
// no effect for any other kind.
bool execute_oit_taa_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
