#pragma once
// Tile geometry over the ground plane and distance-based tile selection.
//
//   TilingGeometry g{.min_x = 0, .min_y = 0, .max_lod = 4};
//   TileCamera cam = make_tile_camera({0, 50, 0}, {0, 0, 1});
//   std::vector<TileId> cut;
//   select_visible_tiles(g, TileId{}, cam, cut);   // depth-first, child order
//   std::vector<TileId> row_major = tiles_at_lod(g, cam, 3);
#include <array>
#include <cstdint>
#include <vector>

#include "terrain/tiling/tile_id.hpp"

namespace mervane::terrain {

// The deepest level tiling accepts: 2^30 tiles per side keep every child
// index within 32 bits.
inline constexpr uint32_t kMaxTileLod = 30;

struct TilingGeometry {
  float min_x = 0.0f;  // the root's minimum corner
  float min_y = 0.0f;
  float ext_x = 1000.0f;  // the root's edge lengths
  float ext_y = 1000.0f;
  uint32_t max_lod = 4;
};

// All f32. 2^lod is a float power, so any level has a (possibly zero) size.
struct TileBox {
  float min_x, min_y;
  float size_x, size_y;  // edge lengths
  float centre_x, centre_y;
  float diagonal;
  float scale;  // 1 / 2^lod
};

TileBox tile_box(const TilingGeometry& g, const TileId& id);

// Selection reads position x and z and far only.
struct TileCamera {
  std::array<float, 3> position{};
  std::array<float, 3> direction{};
  float fov_y = 0.7853982f;  // radians
  float aspect = 1.0f;
  float near = 0.1f;
  float far = 1000.0f;
};

// `direction` is multiplied by 1 / its length (a zero vector gives non-finite
// components, which selection never reads); the field of view is in degrees.
TileCamera make_tile_camera(std::array<float, 3> position, std::array<float, 3> direction, float fov_deg = 45.0f,
                            float aspect = 1.0f, float near = 0.1f, float far = 1000.0f);

// Ground distance between the camera and the tile centre; height ignored.
float ground_distance(const TileCamera& camera, const TileBox& box);

// Every tile of level `lod` within reach (far + diagonal / 2 >= distance), rows
// in ascending y, ascending x within a row. Only the index window that can
// pass the test is visited, so a far camera costs nothing at deep levels.
// Levels above kMaxTileLod give an empty list.
std::vector<TileId> tiles_at_lod(const TilingGeometry& g, const TileCamera& camera, uint32_t lod);

// Appends the cut of the subtree under `tile`: a reached tile is kept when its
// diagonal is under a tenth of its distance or it sits at max_lod, else its
// children are visited in child order. Depth is bounded by g.max_lod and
// kMaxTileLod.
void select_visible_tiles(const TilingGeometry& g, const TileId& tile, const TileCamera& camera,
                          std::vector<TileId>& out);

}  // namespace mervane::terrain
