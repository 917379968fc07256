#pragma once
// Mesh building for CityJSON: the document transform, fan triangulation of
// a surface's outer ring (holes are not cut) and area-weighted vertex normals.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/json_read.hpp"

namespace mervane::buildings {

using CityJsonPoint = std::array<double, 3>;

struct CityJsonTransform {
  std::array<double, 3> scale{1.0, 1.0, 1.0};
  std::array<double, 3> translate{0.0, 0.0, 0.0};

  // raw * scale + translate per axis, in double precision.
  CityJsonPoint apply(const CityJsonPoint& raw) const {
    return {raw[0] * scale[0] + translate[0], raw[1] * scale[1] + translate[1], raw[2] * scale[2] + translate[2]};
  }
};

// The root's `transform`: each of the first three `scale` / `translate`
// elements that is a number replaces its default; nothing else fails.
CityJsonTransform read_cityjson_transform(const Json& root);

// One building mesh: flat x, y, z positions and triangle indices.
struct CityJsonMesh {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
};

// Appends the fan of the surface's outer ring (its own copy of every point)
// to `mesh`. Rings of fewer than three points add nothing. On failure the
// mesh is unchanged and the text is returned: "Surface is not an array",
// "Ring is not an array", "Vertex index is not a number", "Vertex index <i>
// out of bounds".
std::optional<std::string> decode_cityjson_boundaries(const Json& surface, CityJsonMesh& mesh,
                                                       std::span<const CityJsonPoint> vertices);

// Per vertex, the normalised sum of the face vectors (p1 - p0) x (p2 - p0) of
// the triangles using it; (0, 0, 1) where that sum is (nearly) zero.
std::vector<float> compute_cityjson_normals(std::span<const float> positions, std::span<const uint32_t> indices);

}  // namespace mervane::buildings
