#pragma once
// CPU polygon extrusion: one 2-D ring becomes a closed prism (bottom cap,
// top cap, one wall quad per ring edge) standing on Y = 0 and rising along
// +Y; ring (x, y) becomes (x, Y, y). Caps are triangulated by the even-odd
// tessellator of vector/tess2d.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mesh/vec.hpp"

namespace mervane::vector {

// A ring cleaned, oriented counter-clockwise and capped.
struct PolygonCap {
  std::vector<Vec2f> cap_vertices;   // the ring points the fill uses, then points added at crossings
  std::vector<uint32_t> cap_indices; // three per triangle; each runs clockwise in (x, y)
  std::vector<Vec2f> ring;           // cleaned ring, R >= 3 points, no closing repeat
  std::vector<float> u_coord;        // perimeter fraction of each ring point, 0 up to below 1
  Vec2f bbox_min;
  Vec2f bbox_size;
};

// Drops points within 1e-6 of the point kept before them (and a closing
// point within 1e-6 of the first), reverses a clockwise ring and fills it
// with the even-odd rule.
// Nothing when fewer than three points remain, when a coordinate is not
// finite, or when the tessellator fails or yields no triangle.
std::optional<PolygonCap> tessellate_polygon_cap(std::span<const Vec2f> ring);

// Four parallel arrays: V = 2C + 4R vertices (bottom cap, top cap, walls)
// and 2T + 6R indices. All empty when the ring cannot be capped.
struct ExtrudedPolygon {
  std::vector<Vec3f> positions;
  std::vector<uint32_t> indices;
  std::vector<Vec3f> normals;
  std::vector<Vec2f> uvs;
};

// The prism of `ring` with the given height (any value, used as given).
// Cap uvs map the ring's bounding box to 0..1; wall uvs run u once around
// the perimeter and v from 0 at the bottom to 1 at the top. With a positive
// height every triangle winds counter-clockwise seen from the side its
// normal points to.
ExtrudedPolygon extrude_polygon_prism(std::span<const Vec2f> ring, float height);

}  // namespace mervane::vector
