#pragma once
// Per-vertex tangent frames (tangent, bitangent, normal, handedness) of a
// small indexed mesh given as TbnVertex records; used by the TBN test meshes.
// Independent of MeshBuffers.
#include <cstdint>
#include <span>
#include <vector>

#include "mesh/vec.hpp"

namespace mervane::tbn {

struct TbnVertex {
  Vec3f position;
  Vec3f normal;
  Vec2f uv;
};

struct TbnData {
  Vec3f tangent;
  Vec3f bitangent;
  Vec3f normal;  // the vertex normal made unit length
  float handedness = 1.0f;
};

// One frame per vertex, in vertex order. Tangents come from the uv deltas of
// each triangle, weighted by its area, then orthogonalised against the unit
// normal. Preconditions (broken ones throw std::logic_error, a fatal error
// for the caller): the index count is a multiple of 3 ("Indices must form
// triangles") and every index is below the vertex count.
std::vector<TbnData> generate_tbn(std::span<const TbnVertex> vertices, std::span<const uint32_t> indices);

}  // namespace mervane::tbn
