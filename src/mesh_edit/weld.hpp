#pragma once
// Vertex welding: vertices that share a cell of a grid of spacing
// position_epsilon (and, when texture coordinates take part, whose uvs lie
// within uv_epsilon of the group's first uv) become one vertex. Collapsed
// triangles are dropped and smooth normals are rebuilt.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mesh/mesh_buffers.hpp"

namespace mervane::mesh_edit {

struct WeldOptions {
  float position_epsilon = 1e-5f;
  float uv_epsilon = 1e-4f;
};

struct WeldResult {
  MeshBuffers mesh;            // positions, normals and uvs per output vertex; no tangents
  std::vector<uint32_t> remap;  // input vertex -> output vertex
  uint64_t collapsed = 0;       // input vertices minus output vertices
};

// `uvs` take part only when given with one entry per position. A complete
// triangle naming a vertex that does not exist is an IndexOutOfRange error.
GeometryResult<WeldResult> weld_mesh(std::span<const Vec3f> positions, std::span<const uint32_t> indices,
                                     std::optional<std::span<const Vec2f>> uvs, const WeldOptions& options);

}  // namespace mervane::mesh_edit
