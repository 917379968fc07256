/*
 * Builds two swept meshes from a polyline, a flat strip and a tube of rings, and the size checks
 * that match their vertex and index counts. Both generators use arc_lengths for the u texture
 * coordinate and side_vector for a direction across the path. The tube also carries a frame from
 * ring to ring by projecting each normal onto the next tangent. Each check lets through the same
 * degenerate inputs that its generator turns into an empty mesh.
 */
#include "geometry/sweep.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mervane::geometry {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Cumulative arc lengths L_j and the total, raised to 1e-8 (also when NaN).
std::vector<float> arc_lengths(std::span<const Vec3f> path, float& total) {
  std::vector<float> L(path.size(), 0.0f);
  for (size_t j = 1; j < path.size(); ++j) L[j] = L[j - 1] + length(path[j] - path[j - 1]);
  total = L.empty() ? 0.0f : L.back();
  // The negated test also catches a NaN total; the floor keeps L[j] / total finite, so a path
  // whose points all coincide gets u = 0 at every point.
  if (!(total >= 1e-8f)) total = 1e-8f;
  return L;
}

enum class Join { Bevel, Round, Miter };

Join join_of(std::string_view style) {
  if (style == "miter") return Join::Miter;
  if (style == "round") return Join::Round;
  return Join::Bevel;
}

}  // namespace

// A direction along Z gives a zero Z x d, so Y is tried next; a squared length under 1e-6 means a
// length under 1e-3.
Vec3f side_vector(Vec3f d) {
  Vec3f s = cross(Vec3f{0, 0, 1}, d);
  if (length_squared(s) < 1e-6f) s = cross(Vec3f{0, 1, 0}, d);
  if (length_squared(s) < 1e-6f) s = cross(Vec3f{1, 0, 0}, d);
  return s;
}

std::optional<GeometryError> check_ribbon_size(size_t points) {
  // Below two points generate_ribbon returns an empty mesh, so no limit applies; otherwise there
  // are two vertices per point and six indices (two triangles) per segment, e.g. 10 points give 20
  // vertices and 54 indices.
  if (points < 2) return std::nullopt;
  return check_mesh_size(uint64_t{2} * points, uint64_t{6} * (points - 1),
                         "a strip of " + std::to_string(points) + " points");
}

MeshBuffers generate_ribbon(std::span<const Vec3f> path, float width_start, float width_end,
                            std::string_view join_style, float miter_limit, std::span<const uint8_t> join_codes) {
  const size_t n = path.size();
  if (n < 2) return MeshBuffers{};
  float total = 0.0f;
  const std::vector<float> L = arc_lengths(path, total);
  const float limit = miter_limit >= 1.0f ? miter_limit : 1.0f;
  const Join call_join = join_of(join_style);

  MeshBuffers m = MeshBuffers::with_capacity(2 * n, 6 * (n - 1));
  for (size_t j = 0; j < n; ++j) {
    const Vec3f p = path[j];
    const Vec3f prev = j > 0 ? path[j - 1] : p;
    const Vec3f next = j + 1 < n ? path[j + 1] : p;
    const Vec3f d_in = j > 0 ? safe_normalize(p - prev) : Vec3f{};
    const Vec3f d_out = j + 1 < n ? safe_normalize(next - p) : Vec3f{};
    // The first point has only d_out and the last only d_in, so a and b fall back to whichever
    // exists; there s_in equals s_out and the offset is the plain side vector.
    const Vec3f a = length_squared(d_in) > 0.0f ? d_in : d_out;
    const Vec3f b = length_squared(d_out) > 0.0f ? d_out : d_in;

    // Side direction for the normal; a point whose neighbours coincide (a
    // reversal) has no central tangent and takes the outgoing direction.
    Vec3f t = safe_normalize(next - prev);
    if (length_squared(t) == 0.0f) t = b;
    const Vec3f normal = safe_normalize(side_vector(t));

    const Vec3f s_in = safe_normalize(side_vector(a));
    const Vec3f s_out = safe_normalize(side_vector(b));
    // A reversal gives s_in = -s_out and a zero bisector, so the branch below is skipped and the
    // offset stays the unscaled s_out.
    const Vec3f bisector = safe_normalize(s_in + s_out);
    Vec3f offset = s_out;
    if (length_squared(bisector) != 0.0f) {
      Join join = call_join;
      if (j < join_codes.size()) {
        if (join_codes[j] == 1) join = Join::Bevel;
        else if (join_codes[j] == 2) join = Join::Round;
      }
      float scale = 1.0f;
      // Both stretch the bisector to the miter length 1 / cos(half angle),
      // which keeps the strip as wide as asked through the corner; at the end
      // points (and on straight runs) that length is 1.
      if (join != Join::Bevel) scale = std::min(1.0f / std::max(std::fabs(dot(s_out, bisector)), 1e-6f), limit);
      offset = bisector * scale;
    }
    const float f = static_cast<float>(j) / static_cast<float>(n - 1);
    // The width follows the point index, not arc length: three points with widths 2 and 4 give h =
    // 1, 1.5, 2.
    const float h = 0.5f * ((1.0f - f) * width_start + f * width_end);
    const float u = L[j] / total;
    m.add_vertex(p - offset * h, normal, {u, 0.0f});
    m.add_vertex(p + offset * h, normal, {u, 1.0f});
  }
  for (uint32_t i = 0; i + 1 < n; ++i) {
    // Vertices 2i and 2i+1 are one point's minus and plus sides; each quad is split along its
    // diagonal from 2i to 2i+3.
    m.add_triangle(2 * i, 2 * i + 2, 2 * i + 3);
    m.add_triangle(2 * i, 2 * i + 3, 2 * i + 1);
  }
  return m;
}

std::optional<GeometryError> check_tube(size_t points, float radius_start, float radius_end,
                                        uint32_t radial_segments, bool cap_ends) {
  // Radii are checked before the degenerate-input exit, so a bad radius fails even for a path that
  // would give an empty tube.
  if (auto e = check_radius("radius_start", radius_start)) return e;
  if (auto e = check_radius("radius_end", radius_end)) return e;
  if (points < 2 || radial_segments < 3) return std::nullopt;
  const uint64_t s = radial_segments;
  // Each cap adds one centre vertex and S triangles: 4 points, 8 segments and caps give 34
  // vertices and 144 + 48 = 192 indices.
  return check_mesh_size(points * s + (cap_ends ? 2 : 0), 6 * s * (points - 1) + (cap_ends ? 6 * s : 0),
                         "a tube of " + std::to_string(points) + " points and " + std::to_string(s) + " segments");
}

MeshBuffers generate_tube(std::span<const Vec3f> path, float radius_start, float radius_end,
                          uint32_t radial_segments, bool cap_ends) {
  const size_t n = path.size();
  const uint32_t S = radial_segments;
  if (n < 2 || S < 3) return MeshBuffers{};

  // Forward-difference tangents; a zero-length segment borrows the tangent
  // of the segment before it (or, at the start, the first one after it).
  std::vector<Vec3f> t(n);
  for (size_t j = 0; j + 1 < n; ++j) t[j] = safe_normalize(path[j + 1] - path[j]);
  t[n - 1] = t[n - 2];
  size_t first = 0;
  while (first < n && length_squared(t[first]) == 0.0f) ++first;
  if (first < n) {
    for (size_t j = 0; j < first; ++j) t[j] = t[first];
    for (size_t j = first + 1; j < n; ++j)
      if (length_squared(t[j]) == 0.0f) t[j] = t[j - 1];
  }

  float total = 0.0f;
  const std::vector<float> L = arc_lengths(path, total);

  // Frame carried by projecting the previous normal onto each new tangent.
  std::vector<Vec3f> nrm(n), bin(n);
  auto restart = [&](size_t j) {
    nrm[j] = safe_normalize(side_vector(t[j]));
    bin[j] = safe_normalize(cross(t[j], nrm[j]));
  };
  restart(0);
  for (size_t j = 1; j < n; ++j) {
    // Taking out the component along the new tangent keeps the normal perpendicular to it while
    // turning it as little as possible from the last ring; if the tangent turns onto the old
    // normal, the projection collapses and the frame restarts.
    const Vec3f np = safe_normalize(nrm[j - 1] - t[j] * dot(nrm[j - 1], t[j]));
    if (length_squared(np) >= 1e-6f) {
      Vec3f bp = safe_normalize(cross(t[j], np));
      if (length_squared(bp) < 1e-6f) bp = safe_normalize(cross(t[j - 1], np));
      nrm[j] = np, bin[j] = bp;
    } else {
      restart(j);
    }
  }

  const uint64_t ring_vertices = uint64_t{n} * S;
  MeshBuffers m = MeshBuffers::with_capacity(ring_vertices + (cap_ends ? 2 : 0),
                                             6 * uint64_t{S} * (n - 1) + (cap_ends ? 6 * uint64_t{S} : 0));
  std::vector<float> cs(S), sn(S), qs(S);
  for (uint32_t k = 0; k < S; ++k) {
    // No seam vertex is added: the last quad joins k = S - 1 back to k = 0.
    qs[k] = static_cast<float>(k) / static_cast<float>(S);
    cs[k] = std::cos(qs[k] * kTwoPi);
    sn[k] = std::sin(qs[k] * kTwoPi);
  }
  for (size_t j = 0; j < n; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(n - 1);
    const float r = f * radius_end + (1.0f - f) * radius_start;
    const float u = L[j] / total;
    for (uint32_t k = 0; k < S; ++k) {
      const Vec3f d = nrm[j] * cs[k] + bin[j] * sn[k];
      m.add_vertex(path[j] + d * r, d / length(d), {u, qs[k]});
    }
  }
  // Sides: (a+k, c+k1, c+k) and (a+k, a+k1, c+k1) face away from the axis,
  // along the ring normals.
  for (uint32_t j = 0; j + 1 < n; ++j) {
    const uint32_t a = j * S, c = (j + 1) * S;
    for (uint32_t k = 0; k < S; ++k) {
      const uint32_t k1 = k + 1 == S ? 0 : k + 1;
      m.add_triangle(a + k, c + k1, c + k);
      m.add_triangle(a + k, a + k1, c + k1);
    }
  }
  if (cap_ends) {
    const uint32_t start = m.add_vertex(path[0], -t[0], {0.0f, 0.0f});
    // The start disc reverses the side order (k + 1 before k) so that it faces along -t[0]; the
    // end disc faces along t[n - 1]. The two centres are vertices n*S and n*S + 1.
    for (uint32_t k = 0; k < S; ++k) m.add_triangle(start, k + 1 == S ? 0 : k + 1, k);
    const uint32_t end = m.add_vertex(path[n - 1], t[n - 1], {1.0f, 1.0f});
    const uint32_t e = static_cast<uint32_t>((n - 1) * S);
    for (uint32_t k = 0; k < S; ++k) m.add_triangle(end, e + k, e + (k + 1 == S ? 0 : k + 1));
  }
  return m;
}

}  // namespace mervane::geometry
