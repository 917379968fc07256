/*
 * Performs Loop subdivision. Each level splits every triangle into four, adds one vertex per
 * undirected edge from an EdgeTable, and moves the old vertices by Loop's smoothing weights;
 * creases, and optionally boundaries, stay sharp. subdivide_mesh checks the indices and the
 * fourfold index growth before doing any work, and rebuilds normals only after the last level.
 * subdivide_adaptive derives a level count from the longest edge and the largest dihedral angle,
 * then calls subdivide_mesh.
 */
#include "geometry/subdivision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "geometry/edge_table.hpp"
#include "mesh/normals.hpp"

namespace mervane::geometry {
namespace {

// Packs an unordered pair into one key with the smaller vertex in the high 32 bits, so (3, 7) and
// (7, 3) give the same key.
uint64_t edge_key(uint32_t a, uint32_t b) {
  return (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

struct CreaseSet {
  std::unordered_set<uint64_t> keys;
  std::vector<CreasePair> pairs;  // (smaller, larger), each once

  // Duplicates in either orientation are dropped, so pairs lists each crease once with the smaller
  // vertex first.
  explicit CreaseSet(std::span<const CreasePair> given) {
    for (const CreasePair& c : given)
      if (keys.insert(edge_key(c[0], c[1])).second) pairs.push_back({std::min(c[0], c[1]), std::max(c[0], c[1])});
  }
  bool contains(uint32_t a, uint32_t b) const { return !keys.empty() && keys.count(edge_key(a, b)); }
};

// Vertex attribute arithmetic shared by positions and uvs.
template <class V>
V loop_edge_point(V pa, V pb, V pc, V pd) {
  // This is Loop's edge rule: 3/8 of each endpoint plus 1/8 of each opposite vertex, with weights
  // summing to 1.
  return 0.375f * (pa + pb) + 0.125f * (pc + pd);
}

std::string levels_text(uint32_t levels) {
  // Produces "subdivision to 1 level" or "subdivision to 3 levels" for error messages.
  return "subdivision to " + std::to_string(levels) + (levels == 1 ? " level" : " levels");
}

// One Loop level on complete triangles with indices in range; fails, with
// the mesh unchanged, when the result would exceed the size limits.
std::optional<GeometryError> subdivide_once(MeshBuffers& m, const CreaseSet& creases, bool preserve_boundary,
                                            bool rebuild_normals, const std::string& what) {
  const size_t n = m.vertex_count();
  const size_t tris = m.triangle_count();
  const std::span<const uint32_t> idx(m.indices.data(), tris * 3);
  const EdgeTable table = build_edge_table(idx, n);
  const size_t E = table.edge_count();
  // One vertex per edge is added, and each triangle becomes four, or 12 indices. The check runs
  // before any buffer is allocated, so m is untouched on failure.
  if (auto e = check_mesh_size(uint64_t{n} + E, uint64_t{12} * tris, what)) return e;
  const auto& P = m.positions;
  const bool with_uvs = m.has_uvs();

  bool any_boundary = false;
  for (size_t e = 0; e < E && !any_boundary; ++e) any_boundary = table.use_count(e) == 1;
  const bool boundary_rule = preserve_boundary && any_boundary;

  std::vector<Vec3f> pos(n + E);
  std::vector<Vec2f> uv(with_uvs ? n + E : 0);
  std::copy(P.begin(), P.end(), pos.begin());
  if (with_uvs) std::copy(m.uvs.begin(), m.uvs.end(), uv.begin());

  // Per existing vertex: neighbour sums and counts, sharp counts and the
  // first two sharp neighbours.
  std::vector<Vec3f> nsum(n);
  std::vector<Vec2f> nsum_uv(with_uvs ? n : 0);
  std::vector<uint32_t> ncount(n, 0), sharp(n, 0);
  // The sharp-neighbour vectors are sized only when preserve_boundary is set, and only then are
  // they indexed.
  std::vector<std::array<uint32_t, 2>> sharp_nb(preserve_boundary ? n : 0);
  std::vector<uint8_t> sharp_nb_count(preserve_boundary ? n : 0, 0);
  auto add_sharp_neighbour = [&](uint32_t v, uint32_t u) {
    if (sharp_nb_count[v] < 2) sharp_nb[v][sharp_nb_count[v]++] = u;
  };

  for (size_t e = 0; e < E; ++e) {
    const auto [a, b] = table.edges[e];
    const uint32_t uses = table.use_count(e);
    const bool crease = creases.contains(a, b);
    const bool boundary = uses == 1;
    const size_t out = n + e;
    // Creases and edges with fewer than two uses take the plain midpoint. Every other edge uses
    // the opposite corners of its first two uses.
    if (crease || (boundary_rule && boundary) || uses < 2) {
      pos[out] = 0.5f * (P[a] + P[b]);
      if (with_uvs) uv[out] = 0.5f * (m.uvs[a] + m.uvs[b]);
    } else {
      const uint32_t first = table.use_offsets[e];
      const uint32_t c = EdgeTable::opposite(idx, table.use_corner[first]);
      const uint32_t d = EdgeTable::opposite(idx, table.use_corner[first + 1]);
      pos[out] = loop_edge_point(P[a], P[b], P[c], P[d]);
      if (with_uvs) uv[out] = loop_edge_point(m.uvs[a], m.uvs[b], m.uvs[c], m.uvs[d]);
    }

    if (a == b) {  // a degenerate triangle's edge: the vertex is its own neighbour, once
      nsum[a] += P[a];
      if (with_uvs) nsum_uv[a] = nsum_uv[a] + m.uvs[a];
      ++ncount[a];
    } else {
      nsum[a] += P[b], nsum[b] += P[a];
      if (with_uvs) nsum_uv[a] = nsum_uv[a] + m.uvs[b], nsum_uv[b] = nsum_uv[b] + m.uvs[a];
      ++ncount[a], ++ncount[b];
    }
    if (preserve_boundary) {
      // Boundary edges add to sharp at both endpoints here, and creases add in the loop below. The
      // first two sharp neighbours of each vertex are kept for the curve rule.
      if (boundary) ++sharp[a], ++sharp[b];
      if (crease || boundary) {
        add_sharp_neighbour(a, b);
        if (a != b) add_sharp_neighbour(b, a);
      }
    }
  }
  for (const CreasePair& c : creases.pairs)
    if (c[0] < n && c[1] < n) ++sharp[c[0]], ++sharp[c[1]];

  for (size_t v = 0; v < n; ++v) {
    // A vertex on two or more sharp edges takes 3/4 of itself plus 1/8 of each of its two sharp
    // neighbours. A missing neighbour is replaced by the vertex itself.
    if (preserve_boundary && sharp[v] >= 2) {
      const uint32_t s1 = sharp_nb_count[v] > 0 ? sharp_nb[v][0] : static_cast<uint32_t>(v);
      const uint32_t s2 = sharp_nb_count[v] > 1 ? sharp_nb[v][1] : static_cast<uint32_t>(v);
      pos[v] = 0.75f * P[v] + 0.125f * (P[s1] + P[s2]);
      if (with_uvs) uv[v] = 0.75f * m.uvs[v] + 0.125f * (m.uvs[s1] + m.uvs[s2]);
      continue;
    }
    const uint32_t k = ncount[v];
    // A vertex with fewer than three neighbours keeps its copied position.
    if (k < 3) continue;
    float beta = 3.0f / 16.0f;
    if (k > 3) {
      const float w = 3.0f / 8.0f + 0.25f * std::cos(6.2831855f / static_cast<float>(k));
      // Loop's vertex weight: k = 3 gives beta = 3/16. For k = 6, w = 3/8 + 1/8 = 1/2, so beta =
      // (5/8 - 1/4) / 6 = 1/16 and self = 1 - 6/16 = 5/8.
      beta = (5.0f / 8.0f - w * w) / static_cast<float>(k);
    }
    const float self = 1.0f - static_cast<float>(k) * beta;
    pos[v] = self * P[v] + beta * nsum[v];
    if (with_uvs) uv[v] = self * m.uvs[v] + beta * nsum_uv[v];
  }

  std::vector<uint32_t> out(tris * 12);
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    // triangle_edges is indexed by corner slot: slot 3t is edge a-b, 3t + 1 is b-c and 3t + 2 is
    // c-a. New edge vertices are numbered n plus the edge id.
    const uint32_t ab = static_cast<uint32_t>(n + table.triangle_edges[3 * t]);
    const uint32_t bc = static_cast<uint32_t>(n + table.triangle_edges[3 * t + 1]);
    const uint32_t ca = static_cast<uint32_t>(n + table.triangle_edges[3 * t + 2]);
    uint32_t* o = &out[12 * t];
    // The three corner triangles and the centre triangle (ab, bc, ca) all keep the input
    // triangle's winding.
    o[0] = a, o[1] = ab, o[2] = ca;
    o[3] = b, o[4] = bc, o[5] = ab;
    o[6] = c, o[7] = ca, o[8] = bc;
    o[9] = ab, o[10] = bc, o[11] = ca;
  }

  m.positions = std::move(pos);
  m.indices = std::move(out);
  if (with_uvs) m.uvs = std::move(uv);
  if (rebuild_normals) recompute_vertex_normals(m);
  return std::nullopt;
}

// Saturating float-to-u32 conversion (NaN gives 0).
uint32_t saturate_u32(float x) {
  // The negated comparison sends NaN, zero and negatives to 0.
  if (!(x > 0.0f)) return 0;
  if (x >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

}  // namespace

GeometryResult<MeshBuffers> subdivide_mesh(const MeshBuffers& mesh, uint32_t levels,
                                           std::span<const CreasePair> creases, bool preserve_boundary) {
  MeshBuffers m = mesh.copy();
  if (levels == 0) return m;
  if (auto e = m.check_indices()) return *e;

  // Triangles grow fourfold per level; refuse before any work when that
  // alone breaks the limit.
  uint64_t tris = m.triangle_count();
  // For example, 1000 triangles at 3 levels grow to 64000 triangles, which need 192000 indices. An
  // empty mesh skips the loop entirely.
  for (uint32_t l = 0; l < levels && tris; ++l) {
    tris *= 4;
    if (3 * tris > kMaxMeshIndices)
      return GeometryError{GeometryError::Kind::TooLarge, levels_text(levels) + " would produce at least " +
                                                              std::to_string(3 * tris) + " indices; the limit is " +
                                                              std::to_string(kMaxMeshIndices) + " indices"};
  }

  const CreaseSet crease_set(creases);
  const std::string what = levels_text(levels);
  for (uint32_t level = 0; level < levels; ++level) {
    // Without triangles further levels change nothing.
    const bool last = level + 1 == levels || m.triangle_count() == 0;
    if (auto e = subdivide_once(m, crease_set, preserve_boundary, last, what)) return *e;
    if (last) break;
  }
  return m;
}

GeometryResult<MeshBuffers> subdivide_adaptive(const MeshBuffers& mesh, std::optional<float> edge_length_limit,
                                               std::optional<float> curvature_threshold, uint32_t max_levels,
                                               std::span<const CreasePair> creases, bool preserve_boundary) {
  const bool by_length = edge_length_limit && *edge_length_limit > 0.0f;
  const bool by_curvature = curvature_threshold && *curvature_threshold > 0.0f;
  // A missing, zero, negative or NaN limit disables its criterion. With neither criterion active,
  // the mesh is copied unchanged.
  if (!by_length && !by_curvature) return mesh.copy();
  if (auto e = mesh.check_indices()) return *e;
  const auto& P = mesh.positions;
  const size_t tris = mesh.triangle_count();

  uint32_t length_levels = 0;
  if (by_length) {
    float longest = 0.0f;
    for (size_t t = 0; t < tris; ++t) {
      const auto [a, b, c] = mesh.triangle(t);
      longest = std::max({longest, length(P[b] - P[a]), length(P[c] - P[b]), length(P[a] - P[c])});
    }
    // Each level halves edge lengths, so a longest edge of 5 with limit 1 gives ceil(log2 5) = 3
    // levels, leaving edges of 5/8.
    if (longest > *edge_length_limit) length_levels = saturate_u32(std::ceil(std::log2(longest / *edge_length_limit)));
  }

  uint32_t curvature_levels = 0;
  if (by_curvature) {
    std::vector<Vec3f> face(tris);
    for (size_t t = 0; t < tris; ++t) {
      const auto [a, b, c] = mesh.triangle(t);
      const Vec3f cr = cross(P[b] - P[a], P[c] - P[a]);
      // Zero-area triangles get a +Z normal so the angle stays defined.
      face[t] = length_squared(cr) == 0.0f ? Vec3f{0, 0, 1} : cr / length(cr);
    }
    const EdgeTable table = build_edge_table(std::span(mesh.indices.data(), tris * 3), mesh.vertex_count());
    float largest = 0.0f;
    for (size_t e = 0; e < table.edge_count(); ++e) {
      // Only edges with at least two uses have a dihedral angle, and the faces of the first two
      // uses are compared.
      if (table.use_count(e) < 2) continue;
      const uint32_t first = table.use_offsets[e];
      const float d = dot(face[table.use_corner[first] / 3], face[table.use_corner[first + 1] / 3]);
      largest = std::max(largest, std::acos(std::clamp(d, -1.0f, 1.0f)));
    }
    if (largest > *curvature_threshold) {
      // The level count is the ceiling of the angle ratio minus one: a largest angle of 1.2
      // radians with threshold 0.5 gives ceil(2.4) = 3, so 2 levels.
      const float r = std::ceil(largest / *curvature_threshold);
      if (r > 1.0f) curvature_levels = saturate_u32(r) - 1;
    }
  }

  const uint32_t levels = std::max(length_levels, curvature_levels);
  if (levels == 0) return mesh.copy();
  // The larger of the two counts wins, capped by max_levels.
  return subdivide_mesh(mesh, std::min(levels, max_levels), creases, preserve_boundary);
}

}  // namespace mervane::geometry
