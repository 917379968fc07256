#pragma once
// Clipmap ring meshes: a square centre block of c x c cells and rings of four
// strips whose width doubles outwards, with morph weights rising towards each
// ring's outer edge. Pure CPU.
//
//   auto mesh = generate_clipmap(ClipmapConfig{}, 0.0f, 0.0f, 1000.0f);
//   if (!mesh) ... mesh.error() is "clipmap too large: <n> vertices" (or indices)
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::terrain {

struct ClipmapConfig {
  uint32_t ring_count = 4;
  uint32_t ring_resolution = 64;    // quads along each strip of a ring
  uint32_t center_resolution = 64;  // cells along each side of the centre block
  float skirt_depth = 10.0f;        // kept and shown only
  float morph_range = 0.3f;         // fraction of a ring's width, in [0, 1] (NaN kept)
};

struct ClipmapVertex {
  float x, y;
  float u, v;
  float morph_weight;
  float ring_index;
};

struct ClipmapMesh {
  std::vector<ClipmapVertex> vertices;  // centre block, then rings from the innermost
  std::vector<uint32_t> indices;
  uint32_t triangle_count = 0;
  uint32_t rings_count = 0;
  uint32_t full_res_triangles = 0;  // 32 c^2, wrapping in 32 bits
};

// morph_range clamped to [0, 1]; NaN gives 0.
float clamp_morph_range(float morph_range);

// Sizes whose vertex or index count does not fit 32 bits, and storage that
// cannot be reserved, fail with "clipmap too large: <n> vertices" (or
// "<n> indices") before any vertex is written.
Result<ClipmapMesh, std::string> generate_clipmap(const ClipmapConfig& config, float cx, float cy,
                                                  float terrain_extent);

// Percent of triangles saved: 0 when full is 0, never negative. f32.
float reduction_percent(uint32_t full_res_triangles, uint32_t clipmap_triangles);

}  // namespace mervane::terrain
