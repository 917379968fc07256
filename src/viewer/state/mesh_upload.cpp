/*
 * Validates a MeshBuffers value, expands it into the 40-byte MeshVertex layout and uploads vertex
 * and index buffers. It then swaps them into the viewer along with CPU-side copies. check_ipc_mesh
 * runs first, and both GPU buffers are created before any viewer field is touched. That is why a
 * refused or failed upload leaves the previous mesh in place.
 */
#include "viewer/state/mesh_upload.hpp"

#include "gpu/resources.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

std::vector<MeshVertex> build_mesh_vertices(const std::vector<Vec3f>& positions, const std::vector<Vec3f>& normals,
                                            const std::vector<Vec2f>& uvs) {
  std::vector<MeshVertex> out;
  out.reserve(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const Vec3f p = positions[i];
    // Missing normals or uvs fall back per vertex: with 3 positions and 1 normal, vertices 1 and 2
    // get (0, 1, 0).
    const Vec3f n = i < normals.size() ? normals[i] : Vec3f{0.0f, 1.0f, 0.0f};
    const Vec2f t = i < uvs.size() ? uvs[i] : Vec2f{0.0f, 0.0f};
    out.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t.x, t.y}, 0.5f, 0.0f});
  }
  return out;
}

std::optional<std::string> check_ipc_mesh(const MeshBuffers& mesh) {
  // The checks run in order, so an empty mesh is reported before a bad count; 4 indices give the
  // multiple-of-3 message.
  if (mesh.positions.empty() || mesh.indices.empty()) return "Mesh is empty (no vertices or indices)";
  if (mesh.indices.size() % 3 != 0) return "Mesh index count is not a multiple of 3";
  for (uint32_t i : mesh.indices)
    if (i >= mesh.positions.size()) return "Mesh index out of range";
  return std::nullopt;
}

Result<void, std::string> upload_ipc_mesh(Viewer& v, const MeshBuffers& mesh) {
  if (auto refused = check_ipc_mesh(mesh)) return *refused;
  const std::vector<MeshVertex> vertices = build_mesh_vertices(mesh.positions, mesh.normals, mesh.uvs);
  auto vb = gpu::create_buffer_with_data(v.device.get(), "viewer.ipc.mesh.vb", vertices.data(),
                                         vertices.size() * sizeof(MeshVertex), WGPUBufferUsage_Vertex);
  if (!vb) return vb.error().message;
  auto ib = gpu::create_buffer_with_data(v.device.get(), "viewer.ipc.mesh.ib", mesh.indices.data(),
                                         mesh.indices.size() * sizeof(uint32_t), WGPUBufferUsage_Index);
  if (!ib) return ib.error().message;

  // The CPU copies keep each array at its own length, so normals and uvs may be shorter than the
  // positions, unlike the padded GPU vertices.
  v.mesh_cpu_positions.clear();
  for (const Vec3f& p : mesh.positions) v.mesh_cpu_positions.push_back({p.x, p.y, p.z});
  v.mesh_cpu_normals.clear();
  for (const Vec3f& n : mesh.normals) v.mesh_cpu_normals.push_back({n.x, n.y, n.z});
  v.mesh_cpu_uvs.clear();
  for (const Vec2f& t : mesh.uvs) v.mesh_cpu_uvs.push_back({t.x, t.y});
  v.mesh_cpu_indices = mesh.indices;
  // The model matrix, rotation, translation and scale are reset, whatever the previous mesh had.
  v.mesh_model = mat4_identity();
  v.mesh_rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  v.mesh_translation = {0.0f, 0.0f, 0.0f};
  v.mesh_scale = {1.0f, 1.0f, 1.0f};
  v.mesh_vertex_buffer = std::move(*vb);
  v.mesh_index_buffer = std::move(*ib);
  v.mesh_index_count = static_cast<uint32_t>(mesh.indices.size());
  // Cleared together with the buffer swap, so no bind group made for the previous mesh is kept.
  v.geom_bind_group_runtime = {};
  print_line(stdout, "[viewer] Uploaded mesh: " + std::to_string(mesh.positions.size()) + " vertices, " +
                         std::to_string(mesh.indices.size()) + " indices");
  return {};
}

}  // namespace mervane::viewer
