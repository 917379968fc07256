#pragma once
// The one 2-D fill tessellator of the system, over GLU's: several closed
// contours (an exterior and its holes, or glyph outlines) filled with the
// even-odd rule, self-intersections resolved.
//
//   const std::vector<Vec2f> outer = ..., hole = ...;
//   const std::span<const Vec2f> contours[] = {outer, hole};
//   auto t = tessellate_even_odd(contours);
//   if (!t) return "Polygon tessellation failed: " + t.error();
//
// The result is a clean triangle mesh: every triangle runs counter-clockwise
// in (x, y) with y up and has positive area; triangles meet edge to edge
// (an inner edge is shared by exactly two triangles, in opposite
// directions), and no two vertices share a position. Vertices are the
// contour points in order, then the points added where edges cross; points
// the fill does not use are left out.
//
// A non-finite coordinate is an error, found before the tessellator runs.
// An empty fill (no contour, zero area) is not an error: empty lists.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mesh/vec.hpp"
#include "util/error.hpp"

namespace mervane::vector {

struct Tessellation {
  std::vector<Vec2f> vertices;
  std::vector<uint32_t> indices;  // three per triangle
};

Result<Tessellation, std::string> tessellate_even_odd(std::span<const std::span<const Vec2f>> contours);

}  // namespace mervane::vector
