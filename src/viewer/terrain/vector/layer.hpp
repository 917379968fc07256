#pragma once
// The vector overlay's vertex record and the pure steps that turn a command's
// vertices into it: feature ids, primitive words and draping onto a height map.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace mervane::viewer::terrain_scene {

// 52 bytes, the vertex buffer format (stride 52).
struct VectorOverlayVertex {
  std::array<float, 3> position{};
  std::array<float, 4> color{};
  std::array<float, 2> uv{};  // always (0, 0)
  std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
  uint32_t feature_id = 0;
};
static_assert(sizeof(VectorOverlayVertex) == 52);
static_assert(offsetof(VectorOverlayVertex, color) == 12 && offsetof(VectorOverlayVertex, uv) == 28 &&
              offsetof(VectorOverlayVertex, normal) == 36 && offsetof(VectorOverlayVertex, feature_id) == 48);

enum class VectorPrimitive : uint8_t { Points = 0, Lines = 1, LineStrip = 2, Triangles = 3, TriangleStrip = 4 };

// Any case; "linestrip"/"line_strip", "trianglestrip"/"triangle_strip";
// an unknown word is triangles.
VectorPrimitive parse_vector_primitive(std::string_view word);

// x, y, z, r, g, b, a, feature id.
using CommandVertex = std::array<float, 8>;

// The command's vertices with uv (0, 0), normal (0, 1, 0) and the feature id
// cast with saturation (negative and NaN give 0).
std::vector<VectorOverlayVertex> overlay_vertices(std::span<const CommandVertex> vertices);

// The loaded height map a layer drapes onto.
struct DrapeGrid {
  std::span<const float> heights;  // rows of `width` samples
  uint32_t width = 0;
  uint32_t height = 0;
  float min_height = 0.0f;
  float max_height = 0.0f;
  float zscale = 1.0f;
};

// Bilinear height at (u, v) in [0, 1]; samples past the end read as 0.
float drape_height(const DrapeGrid& grid, float u, float v);

// Lifts every vertex onto the grid (x over the width and z over the height, one unit a cell, edges
// clamped), adds `offset` and, on grids of 2 x 2 or more, sets the normal
// from the central height differences. A grid with no samples adds only
// `offset`.
void drape_vertices(std::span<VectorOverlayVertex> vertices, const DrapeGrid& grid, float offset);

}  // namespace mervane::viewer::terrain_scene
