/*
 * Turns command data into overlay vertices and lifts them onto a height map.
 * parse_vector_primitive and overlay_vertices are independent conversions; drape_vertices maps
 * each vertex's x and z to grid coordinates and calls drape_height, which blends four samples read
 * through sample, once for the lift and four more times for the slope normal.
 */
#include "viewer/terrain/vector/layer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "util/saturate.hpp"

namespace mervane::viewer::terrain_scene {

VectorPrimitive parse_vector_primitive(std::string_view word) {
  std::string w(word);
  // Each byte goes through unsigned char so tolower never sees a negative value; "LINE_STRIP"
  // becomes "line_strip".
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (w == "points") return VectorPrimitive::Points;
  if (w == "lines") return VectorPrimitive::Lines;
  if (w == "linestrip" || w == "line_strip") return VectorPrimitive::LineStrip;
  if (w == "trianglestrip" || w == "triangle_strip") return VectorPrimitive::TriangleStrip;
  return VectorPrimitive::Triangles;
}

std::vector<VectorOverlayVertex> overlay_vertices(std::span<const CommandVertex> vertices) {
  std::vector<VectorOverlayVertex> out;
  out.reserve(vertices.size());
  for (const CommandVertex& v : vertices) {
    VectorOverlayVertex o;
    o.position = {v[0], v[1], v[2]};
    o.color = {v[3], v[4], v[5], v[6]};
    o.feature_id = saturating_cast<uint32_t>(v[7]);
    out.push_back(o);
  }
  return out;
}

namespace {

float sample(const DrapeGrid& g, size_t row, size_t col) {
  // Row-major: row 2, column 3 on a width-5 grid is index 13.
  const size_t i = row * g.width + col;
  return i < g.heights.size() ? g.heights[i] : 0.0f;
}

}  // namespace

float drape_height(const DrapeGrid& g, float u, float v) {
  // Needed before width - 1 and height - 1, which would wrap to a huge unsigned value on an empty
  // grid.
  if (g.width == 0 || g.height == 0) return 0.0f;
  const float c = u * static_cast<float>(g.width - 1);
  const float r = v * static_cast<float>(g.height - 1);
  const uint32_t c0 = saturating_cast<uint32_t>(std::floor(c));
  const uint32_t r0 = saturating_cast<uint32_t>(std::floor(r));
  // On a width-5 grid, u = 0.5 gives c = 2, c0 = 2, c1 = 3 and fc = 0; u = 1 gives c = 4 and c1 is
  // held at 4, so the right edge never reads a fifth column.
  const uint32_t c1 = std::min(c0 + 1, g.width - 1);
  const uint32_t r1 = std::min(r0 + 1, g.height - 1);
  const float fc = c - std::trunc(c);
  const float fr = r - std::trunc(r);
  const float top = sample(g, r0, c0) * (1.0f - fc) + sample(g, r0, c1) * fc;
  const float bottom = sample(g, r1, c0) * (1.0f - fc) + sample(g, r1, c1) * fc;
  return top * (1.0f - fr) + bottom * fr;
}

void drape_vertices(std::span<VectorOverlayVertex> vertices, const DrapeGrid& g, float offset) {
  // A grid without samples only lifts by the offset.
  if (g.width == 0 || g.height == 0 || g.heights.empty()) {
    for (VectorOverlayVertex& vx : vertices) vx.position[1] += offset;
    return;
  }
  const float tw = static_cast<float>(std::max(g.width, g.height));
  // The full height range rises tw * zscale / 1000 units: on a 1000 x 500 grid with zscale 1 and
  // heights 100..300, lift is 1000 * 0.001 / 200 = 0.005 and the top sample lifts a vertex by 1.0.
  // A range under 1 divides by 1 instead.
  const float lift = tw * g.zscale * 0.001f / std::max(g.max_height - g.min_height, 1.0f);
  const bool slopes = g.width >= 2 && g.height >= 2;
  // x spans the width and z the height, one unit a cell.
  const float extent_x = static_cast<float>(g.width), extent_z = static_cast<float>(g.height);
  const float du = 1.0f / extent_x;
  const float dv = 1.0f / extent_z;
  for (VectorOverlayVertex& vx : vertices) {
    // Positions outside the grid clamp to the border and take its height.
    const float u = std::clamp(vx.position[0] / extent_x, 0.0f, 1.0f);
    const float v = std::clamp(vx.position[2] / extent_z, 0.0f, 1.0f);
    vx.position[1] += offset + (drape_height(g, u, v) - g.min_height) * lift;
    if (!slopes) continue;
    // Central differences two cells wide, two world units.
    const float gx = (drape_height(g, std::clamp(u + du, 0.0f, 1.0f), v) -
                      drape_height(g, std::clamp(u - du, 0.0f, 1.0f), v)) /
                     2.0f;
    const float gz = (drape_height(g, u, std::clamp(v + dv, 0.0f, 1.0f)) -
                      drape_height(g, u, std::clamp(v - dv, 0.0f, 1.0f))) /
                     2.0f;
    // gx and gz are in unscaled height units per world unit, without lift; normalising (-gx, 1,
    // -gz) gives (0, 1, 0) on a flat patch.
    const float len = std::sqrt(gx * gx + 1.0f + gz * gz);
    vx.normal = {-gx / len, 1.0f / len, -gz / len};
  }
}

}  // namespace mervane::viewer::terrain_scene
