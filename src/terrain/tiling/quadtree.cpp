/*
 * Computes tile rectangles on the ground plane and picks tiles by ground distance to a camera.
 * tile_box gives each size, centre and diagonal; within_reach on ground_distance is the one
 * visibility test, used per level by tiles_at_lod after index_window narrows the candidates, and
 * recursively by select_visible_tiles.
 */
#include "terrain/tiling/quadtree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mervane::terrain {

namespace {

bool within_reach(const TileCamera& camera, const TileBox& box, float d) {
  return camera.far + 0.5f * box.diagonal >= d;  // false for NaN
}

// Indices [first, last] of the tiles along one axis whose centre may lie
// within `reach` of `eye`, widened by a few f32 roundings of the magnitudes
// involved and one tile; empty when first > last. Centres sit at
// origin + (i + 0.5) * size.
std::pair<double, double> index_window(double eye, double origin, double size, double reach, double count) {
  constexpr double kRounding = 8.0 * std::numeric_limits<float>::epsilon();
  // The slack covers f32 error in the centres that within_reach later tests, plus one whole tile,
  // so the window keeps every tile that test would keep.
  const double slack = kRounding * (std::fabs(eye) + std::fabs(origin) + std::fabs(reach) + count * size) + size;
  // From origin + (i + 0.5) * size >= eye - reach: eye 500, origin 0, size 125 and reach 1088 give
  // a negative bound, clamped to 0 below.
  const double lo = std::ceil((eye - reach - slack - origin) / size - 0.5);
  const double hi = std::floor((eye + reach + slack - origin) / size - 0.5);
  return {std::max(lo, 0.0), std::min(hi, count - 1.0)};
}

}  // namespace

TileBox tile_box(const TilingGeometry& g, const TileId& id) {
  // Levels from 128 up make ldexp overflow to infinity, giving scale 0 and zero sizes.
  const float n = std::ldexp(1.0f, static_cast<int>(std::min<uint32_t>(id.lod, 255)));
  const float s = 1.0f / n;
  const float tw = s * g.ext_x, th = s * g.ext_y;
  const float x0 = static_cast<float>(id.x) * tw + g.min_x, y0 = static_cast<float>(id.y) * th + g.min_y;
  const float x1 = x0 + tw, y1 = y0 + th;
  const float ex = x1 - x0, ey = y1 - y0;
  return {x0, y0, tw, th, (x0 + x1) * 0.5f, (y0 + y1) * 0.5f, std::sqrt(ex * ex + ey * ey), s};
}

TileCamera make_tile_camera(std::array<float, 3> position, std::array<float, 3> direction, float fov_deg,
                            float aspect, float near, float far) {
  const float inv = 1.0f / std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                     direction[2] * direction[2]);
  return {position, {direction[0] * inv, direction[1] * inv, direction[2] * inv}, fov_deg * 0.017453292f, aspect,
          near, far};
}

float ground_distance(const TileCamera& camera, const TileBox& box) {
  const float dx = camera.position[0] - box.centre_x, dz = camera.position[2] - box.centre_y;
  return std::sqrt(dx * dx + dz * dz);
}

std::vector<TileId> tiles_at_lod(const TilingGeometry& g, const TileCamera& camera, uint32_t lod) {
  std::vector<TileId> out;
  const TileBox probe = tile_box(g, {lod, 0, 0});
  // All tiles of a level share the probe's size, so one reach covers the level.
  const double reach = double(camera.far) + 0.5 * double(probe.diagonal);
  if (lod > kMaxTileLod || !(reach >= 0.0)) return out;  // a NaN reach reaches nothing
  const double count = std::ldexp(1.0, static_cast<int>(lod));
  // Ground x pairs with position[0] and ground y with position[2].
  auto [x_lo, x_hi] = index_window(camera.position[0], g.min_x, probe.size_x, reach, count);
  auto [y_lo, y_hi] = index_window(camera.position[2], g.min_y, probe.size_y, reach, count);
  if (!(x_lo <= x_hi) || !(y_lo <= y_hi)) return out;
  for (double y = y_lo; y <= y_hi; ++y)
    for (double x = x_lo; x <= x_hi; ++x) {
      const TileId id{lod, static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
      const TileBox box = tile_box(g, id);
      // The window only narrows candidates; this f32 test decides, so widening the window changes
      // cost, not the result.
      if (within_reach(camera, box, ground_distance(camera, box))) out.push_back(id);
    }
  return out;
}

void select_visible_tiles(const TilingGeometry& g, const TileId& tile, const TileCamera& camera,
                          std::vector<TileId>& out) {
  const TileBox box = tile_box(g, tile);
  const float d = ground_distance(camera, box);
  if (!within_reach(camera, box, d)) return;
  // A level-3 tile of a 1000 x 1000 root has a diagonal near 177, so it is kept beyond about 1768;
  // at distance 0 the ratio is infinite and the tile splits.
  if (box.diagonal / d < 0.1f || tile.lod >= std::min(g.max_lod, kMaxTileLod)) {
    out.push_back(tile);
    return;
  }
  for (const TileId& child : tile.children()) select_visible_tiles(g, child, camera, out);
}

}  // namespace mervane::terrain
