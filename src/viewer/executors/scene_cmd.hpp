#pragma once
// The scene, output and look commands: snapshots, OBJ and glTF meshes, the
// debug views, image-based lighting, the lit pass, sky and fog settings, the
// HUD and the queued verification captures; and the mesh transform.
#include <optional>
#include <string>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// Runs `command` when it is one of this executor's kinds (whatever the
// outcome of its operation) and answers whether it was.
bool execute_scene_cmd(Viewer& viewer, const ViewerCmd& command);

// The "queued" line of a verification capture.
const char* capture_queued_line(uint8_t kind);

// Stores the given parts of the mesh transform (a zero or non-finite
// quaternion keeps the stored rotation) and mesh_model = T x R x S of the
// stored parts. The vertex buffer keeps the untransformed mesh: the passes
// that draw it apply mesh_model once. With a mesh loaded, appends the
// "[D1-CPU-TRANSFORM]" line to the debug log.
void execute_set_transform(Viewer& viewer, const cmd::SetTransform& command);

}  // namespace mervane::viewer
