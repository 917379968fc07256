#pragma once
// The vector-overlay commands: add, remove, show, fade, list and globally
// switch the terrain scene's vector overlay layers, acknowledged on standard
// output (failures on standard error).
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True when `command` is one of AddVectorOverlay .. SetGlobalVectorOverlayOpacity
// (then executed), false with no effect for any other kind.
bool execute_vector_overlay_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
