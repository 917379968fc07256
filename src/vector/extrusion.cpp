/*
 * Turns one 2-D ring into a cap mesh and then into a prism. tessellate_polygon_cap cleans the ring
 * and makes it counter-clockwise by its signed area. It then fills it with the even-odd
 * tessellator, flips every triangle, and records the bounding box and each ring point's fraction
 * of the perimeter. extrude_polygon_prism lays the cap out as a bottom cap, a top cap and four
 * separate vertices per wall edge, so walls get flat normals and their own u range. That layout
 * gives 2C + 4R vertices and 2T + 6R indices.
 */
#include "vector/extrusion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "vector/tess2d.hpp"

namespace mervane::vector {
namespace {

// This is a squared distance, so points closer than 1e-6 merge.
constexpr float kMergeDistance2 = 1e-12f;
// Lengths at or below this count as zero: no wall normal, no perimeter u and no cap uv axis.
constexpr float kMinLength = 1e-6f;

float distance2(Vec2f a, Vec2f b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<PolygonCap> tessellate_polygon_cap(std::span<const Vec2f> input) {
  std::vector<Vec2f> ring;
  ring.reserve(input.size());
  for (const Vec2f& p : input)
    if (ring.empty() || !(distance2(ring.back(), p) < kMergeDistance2)) ring.push_back(p);
  // Drops a closing repeat of the first point; with fewer than two points there is nothing to
  // compare.
  if (ring.size() >= 2 && distance2(ring.front(), ring.back()) < kMergeDistance2) ring.pop_back();
  if (ring.size() < 3) return std::nullopt;

  // Shoelace sum about the first point in double: in f32 the products of
  // large coordinates (map projections) drown the area and its sign.
  double twice_area = 0.0;
  const Vec2f o = ring[0];
  for (size_t j = 0; j < ring.size(); ++j) {
    // Pairs each point with its predecessor, with point 0 wrapping to the last point.
    const Vec2f a = ring[j == 0 ? ring.size() - 1 : j - 1], b = ring[j];
    const double ax = double(a.x) - o.x, ay = double(a.y) - o.y, bx = double(b.x) - o.x, by = double(b.y) - o.y;
    twice_area += ax * by - ay * bx;
  }
  // A negative sum means clockwise. For example, (0,0),(0,1),(1,1),(1,0) sums to -2 and is
  // reversed, so everything below sees a counter-clockwise ring.
  if (twice_area < 0.0) std::reverse(ring.begin(), ring.end());

  const std::span<const Vec2f> contours[] = {ring};
  auto fill = tessellate_even_odd(contours);
  // A fill with no triangle counts as failure, so callers never receive an empty cap.
  if (!fill || fill->indices.empty()) return std::nullopt;

  PolygonCap cap;
  cap.cap_vertices = std::move(fill->vertices);
  cap.cap_indices = std::move(fill->indices);
  // Counter-clockwise in (x, y) becomes clockwise, which faces +Y once y is Z.
  for (size_t i = 0; i < cap.cap_indices.size(); i += 3) std::swap(cap.cap_indices[i + 1], cap.cap_indices[i + 2]);

  // The box covers the cleaned ring only. Points the tessellator adds at crossings lie on ring
  // edges, so they fall inside it.
  Vec2f lo = ring[0], hi = ring[0];
  for (const Vec2f& p : ring) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  cap.bbox_min = lo;
  cap.bbox_size = hi - lo;

  const size_t R = ring.size();
  std::vector<float> edge(R);
  float perimeter = 0.0f;
  for (size_t k = 0; k < R; ++k) {
    edge[k] = std::sqrt(distance2(ring[k], ring[(k + 1) % R]));
    perimeter += edge[k];
  }
  cap.u_coord.assign(R, 0.0f);
  // A perimeter at or below kMinLength leaves every u at 0 instead of dividing by it.
  if (perimeter > kMinLength) {
    float before = 0.0f;
    for (size_t k = 0; k < R; ++k) {
      // u is the length walked before point k divided by the perimeter: a unit square gives 0,
      // 0.25, 0.5 and 0.75. The clamp keeps float rounding inside 0..1.
      cap.u_coord[k] = std::clamp(before / perimeter, 0.0f, 1.0f);
      before += edge[k];
    }
  }
  cap.ring = std::move(ring);
  return cap;
}

ExtrudedPolygon extrude_polygon_prism(std::span<const Vec2f> input, float height) {
  ExtrudedPolygon out;
  const std::optional<PolygonCap> cap = tessellate_polygon_cap(input);
  if (!cap) return out;

  const size_t C = cap->cap_vertices.size(), T = cap->cap_indices.size(), R = cap->ring.size();
  // A degenerate box axis gives a zero scale, which gives every cap vertex a u or v of 0 instead
  // of a division by zero.
  const float inv_w = std::fabs(cap->bbox_size.x) > kMinLength ? 1.0f / cap->bbox_size.x : 0.0f;
  const float inv_h = std::fabs(cap->bbox_size.y) > kMinLength ? 1.0f / cap->bbox_size.y : 0.0f;
  const size_t V = 2 * C + 4 * R;
  out.positions.resize(V);
  out.normals.resize(V);
  out.uvs.resize(V);
  out.indices.resize(2 * T + 6 * R);

  for (size_t i = 0; i < C; ++i) {
    const Vec2f p = cap->cap_vertices[i];
    const Vec2f uv{inv_w != 0.0f ? (p.x - cap->bbox_min.x) * inv_w : 0.0f,
                   inv_h != 0.0f ? (p.y - cap->bbox_min.y) * inv_h : 0.0f};
    out.positions[i] = {p.x, 0.0f, p.y};
    // Bottom cap vertices come first and top cap vertices follow at C + i; both copies share one
    // uv.
    out.normals[i] = {0, -1, 0};
    out.uvs[i] = uv;
    out.positions[C + i] = {p.x, height, p.y};
    out.normals[C + i] = {0, 1, 0};
    out.uvs[C + i] = uv;
  }
  const uint32_t c32 = static_cast<uint32_t>(C);
  for (size_t i = 0; i < T; i += 3) {
    const uint32_t a = cap->cap_indices[i], b = cap->cap_indices[i + 1], c = cap->cap_indices[i + 2];
    // The bottom cap writes each triangle as (a, c, b) so it faces -Y. The top cap keeps the cap's
    // order, which faces +Y, and shifts its indices by C.
    out.indices[i] = a, out.indices[i + 1] = c, out.indices[i + 2] = b;
    out.indices[T + i] = a + c32, out.indices[T + i + 1] = b + c32, out.indices[T + i + 2] = c + c32;
  }

  for (size_t k = 0; k < R; ++k) {
    const Vec2f p = cap->ring[k], q = cap->ring[(k + 1) % R];
    const Vec2f d = q - p;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // This is the outward normal of a counter-clockwise ring. An edge along +x, d = (1, 0), gives
    // (0, 0, -1), which points toward -y in ring terms, the outside of that edge.
    const Vec3f n = len > kMinLength ? Vec3f{d.y / len, 0.0f, -d.x / len} : Vec3f{};
    const float u0 = cap->u_coord[k];
    // The closing edge ends at u = 1 instead of wrapping back to point 0's 0, so the wall texture
    // runs exactly once around.
    float u1 = k + 1 == R ? 1.0f : cap->u_coord[k + 1];
    if (u1 < u0) u1 = 1.0f;
    // Each edge gets four vertices: bottom p, bottom q, top p, top q. Walls therefore share no
    // vertex with the caps or with each other.
    const size_t b = 2 * C + 4 * k;
    out.positions[b] = {p.x, 0.0f, p.y};
    out.positions[b + 1] = {q.x, 0.0f, q.y};
    out.positions[b + 2] = {p.x, height, p.y};
    out.positions[b + 3] = {q.x, height, q.y};
    out.uvs[b] = {u0, 0}, out.uvs[b + 1] = {u1, 0}, out.uvs[b + 2] = {u0, 1}, out.uvs[b + 3] = {u1, 1};
    for (size_t j = 0; j < 4; ++j) out.normals[b + j] = n;
    const uint32_t w = static_cast<uint32_t>(b);
    uint32_t* idx = &out.indices[2 * T + 6 * k];
    // The two triangles are (bottom p, top p, bottom q) and (top p, top q, bottom q).
    idx[0] = w, idx[1] = w + 2, idx[2] = w + 1;
    idx[3] = w + 2, idx[4] = w + 3, idx[5] = w + 1;
  }
  return out;
}

}  // namespace mervane::vector
