#pragma once
// The raster-overlay family of viewer commands: LoadOverlay, RemoveOverlay,
// SetOverlayVisible, SetOverlayOpacity, SetGlobalOverlayOpacity,
// SetOverlaysEnabled, SetOverlaySolid and ListOverlays.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {
struct Viewer;
}

namespace mervane::viewer::terrain_scene {

// Runs `command` when it belongs to the family and answers true.
bool execute_overlay_command(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer::terrain_scene
