#pragma once
// The scene mesh of the viewer: 40-byte vertices built from a MeshBuffers
// value and uploaded as "viewer.ipc.mesh.vb" / "viewer.ipc.mesh.ib".
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mesh/mesh_buffers.hpp"
#include "util/error.hpp"

namespace mervane::viewer {

struct Viewer;

struct MeshVertex {
  float pos[3];
  float nrm[3];
  float uv[2];
  float roughness;
  float metallic;
};
static_assert(sizeof(MeshVertex) == 40);
static_assert(offsetof(MeshVertex, nrm) == 12);
static_assert(offsetof(MeshVertex, uv) == 24);
static_assert(offsetof(MeshVertex, roughness) == 32);

// One vertex per position; normal i and uv i while i is below their counts,
// else (0, 1, 0) and (0, 0); roughness 0.5, metallic 0.
std::vector<MeshVertex> build_mesh_vertices(const std::vector<Vec3f>& positions, const std::vector<Vec3f>& normals,
                                            const std::vector<Vec2f>& uvs);

// The refusal of a mesh the viewer cannot draw, checked before anything changes.
std::optional<std::string> check_ipc_mesh(const MeshBuffers& mesh);

// Replaces the viewer's mesh (CPU copies, buffers, index count), resets the
// transform and drops the geometry bind group; prints "[viewer] Uploaded
// mesh: ...". On an error the previous mesh stays.
Result<void, std::string> upload_ipc_mesh(Viewer& viewer, const MeshBuffers& mesh);

}  // namespace mervane::viewer
