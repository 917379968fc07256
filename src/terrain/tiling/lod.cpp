#include "terrain/tiling/lod.hpp"

#include <cmath>

namespace mervane::terrain {

float triangle_reduction(uint64_t full_res_count, std::span<const uint32_t> lod_levels,
                         uint32_t base_triangles_per_tile) {
  const uint64_t full = full_res_count * base_triangles_per_tile;
  if (full == 0) return 0.0f;
  uint64_t reduced = 0;
  for (const uint32_t lod : lod_levels)
    if (lod < 16) reduced += base_triangles_per_tile >> (2 * lod);  // deeper levels hold under one triangle
  const float fraction = (static_cast<float>(full) - static_cast<float>(reduced)) / static_cast<float>(full);
  return fraction < 0.0f ? 0.0f : fraction;
}

namespace {

using V3 = std::array<float, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 normalize(const V3& v) {
  const float inv = 1.0f / std::sqrt(dot(v, v));  // a zero vector gives non-finite components
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

struct Placement {
  TileBox box;
  float depth;   // along the view direction; NaN for a degenerate camera
  float ground;  // distance on the ground plane
};

// The tile centre (cx, 0, cy) in the right-handed look-at view. The depth is
// the view-space point dotted with (0, 0, -1, 0) over all four components, so
// a non-finite axis makes it NaN.
Placement place(const TilingGeometry& g, const TileId& tile, const LodCamera& camera) {
  const TileBox box = tile_box(g, tile);
  const V3 p{box.centre_x, 0.0f, box.centre_y};
  const V3& eye = camera.position;
  const V3 f = normalize(sub(camera.target, eye));
  const V3 s = normalize(cross(f, camera.up));
  const V3 u = cross(s, f);
  const float vx = dot(s, p) - dot(s, eye), vy = dot(u, p) - dot(u, eye), vz = -dot(f, p) + dot(f, eye);
  const float depth = 0.0f * vx + 0.0f * vy + -1.0f * vz + 0.0f * 1.0f;
  const float dx = eye[0] - box.centre_x, dz = eye[2] - box.centre_y;
  return {box, depth, std::sqrt(dx * dx + dz * dz)};
}

}  // namespace

ScreenSpaceError screen_space_error(const TilingGeometry& g, const TileId& tile, const LodCamera& camera,
                                    float fov_deg, uint32_t viewport_height, float pixel_error_budget) {
  const Placement at = place(g, tile, camera);
  if (at.depth <= 0.001f) return {0.0f, INFINITY, false};
  if (at.ground < 0.1f) return {INFINITY, 0.0f, true};
  const float half_angle = fov_deg * 0.017453292f * 0.5f;
  const float half_height = static_cast<float>(viewport_height) * 0.5f;
  const float projected = at.box.diagonal * (half_height / (at.ground * std::tan(half_angle)));
  const float level_error = 1.0f / at.box.scale;
  return {projected, level_error, level_error <= pixel_error_budget};
}

std::array<uint32_t, 3> select_lod_for_tile(const TilingGeometry& g, const TileId& base, const LodCamera& camera,
                                            float pixel_error_budget, uint32_t max_lod) {
  const Placement at = place(g, base, camera);
  uint32_t j;
  if (at.depth <= 0.001f)
    j = max_lod;
  else if (at.ground < 0.1f)
    j = 0;
  else
    j = 1.0f <= pixel_error_budget ? 0 : max_lod;  // 2^J grows with J: J = 0 qualifies or none does
  auto shifted = [j](uint32_t v) { return j >= 32 ? 0u : v >> j; };
  return {j, shifted(base.x), shifted(base.y)};
}

}  // namespace mervane::terrain
