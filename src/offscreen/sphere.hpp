#pragma once
// The unit sphere of the BRDF tile: rings from the top pole down, each vertex
// carrying position, uv, normal, tangent and bitangent.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervane::offscreen {

// 14 floats, 56 bytes: the vertex layout of the tile shader. Not the 8-float
// record of the mesh TBN generator.
struct TbnVertex {
  float position[3];
  float uv[2];
  float normal[3];
  float tangent[3];
  float bitangent[3];
};

static_assert(sizeof(TbnVertex) == 56);
static_assert(offsetof(TbnVertex, uv) == 12);
static_assert(offsetof(TbnVertex, normal) == 20);
static_assert(offsetof(TbnVertex, tangent) == 32);
static_assert(offsetof(TbnVertex, bitangent) == 44);

struct SphereMesh {
  std::vector<TbnVertex> vertices;
  std::vector<uint32_t> indices;
};

// (stacks + 1)·(sectors + 1) vertices and 6·sectors·(stacks − 1) indices,
// counter-clockwise seen from outside; uv v is 0 at the top pole (y = +1).
// Sectors below 3 count as 3, stacks below 2 as 2.
SphereMesh generate_tbn_sphere(uint32_t sectors, uint32_t stacks);

}  // namespace mervane::offscreen
