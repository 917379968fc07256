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

// T x R x S from the given parts, the stored ones for those absent; a zero
// or non-finite quaternion keeps the stored rotation. Rebuilds the vertex
// buffer from the untransformed CPU copy ("viewer.ipc.mesh.vb.transformed"),
// stores the parts and mesh_model, and appends a line to the debug log.
// Without a loaded mesh only the parts and the matrix are stored.
void execute_set_transform(Viewer& viewer, const cmd::SetTransform& command);

}  // namespace mervane::viewer
