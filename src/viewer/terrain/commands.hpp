#pragma once
// The terrain family of viewer commands: LoadTerrain, SetTerrainCamera,
// SetTerrainSun, SetTerrain, GetTerrainParams and SetTerrainPbr. They never
// fail: a missing scene or terrain is reported or ignored, numbers are clamped.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {
struct Viewer;
}

namespace mervane::viewer::terrain_scene {

// Runs `command` when it belongs to the family and answers true; any other
// command is left to the rest of the chain (false).
bool execute_terrain_command(Viewer& viewer, const ViewerCmd& command);

// The SetTerrainPbr arm: the scene's configuration (when a scene exists),
// its summary line, and the viewer's sky settings.
void execute_set_terrain_pbr(Viewer& viewer, const cmd::SetTerrainPbr& command);

}  // namespace mervane::viewer::terrain_scene
