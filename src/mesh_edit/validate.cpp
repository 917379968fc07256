/*
 * Runs four passes over the positions and index triples and appends their issues to one list in a
 * fixed order: out-of-range values, degenerate triangles, duplicate vertices, then edges shared by
 * three or more triangles. Statistics are computed apart and never add issues. The duplicate and
 * edge passes use first_occurrence, which gives each item the index of the first item with an
 * equal key.
 */
#include "mesh_edit/validate.hpp"

#include <algorithm>
#include <limits>

#include "mesh_edit/grid_key.hpp"

namespace mervane::mesh_edit {
namespace {

constexpr float kDuplicateSpacing = 1e-6f;
constexpr float kDegenerateCross2 = 1e-12f;

MeshStats statistics(std::span<const Vec3f> p, size_t index_count) {
  MeshStats s;
  s.vertex_count = p.size();
  // With no positions, triangle_count stays 0 and the box keeps its defaults, even if indices
  // exist.
  if (p.empty()) return s;
  s.triangle_count = index_count / 3;
  const float inf = std::numeric_limits<float>::infinity();
  Vec3f lo{inf, inf, inf}, hi{-inf, -inf, -inf};
  for (const Vec3f& v : p) {
    for (int c = 0; c < 3; ++c) {
      if (v[c] < lo[c]) lo[c] = v[c];
      if (v[c] > hi[c]) hi[c] = v[c];
    }
  }
  s.bbox_min = lo;
  s.bbox_max = hi;
  return s;
}

// Walks the whole span, trailing remainder included, and reports each occurrence, so a value used
// twice is reported twice.
void index_range(std::span<const uint32_t> idx, size_t n, std::vector<MeshIssue>& out) {
  for (uint32_t v : idx)
    if (v >= n) out.emplace_back(IndexOutOfBounds{v});
}

void degenerate_triangles(std::span<const Vec3f> p, std::span<const uint32_t> idx, std::vector<MeshIssue>& out) {
  const size_t n = p.size(), tris = idx.size() / 3;
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    // Repeated corners are tested before the range check, so (5, 5, 9) on three vertices is still
    // degenerate. The area test needs all three corners in range.
    if (a == c || a == b || b == c) {
      out.emplace_back(DegenerateTriangle{t});
      continue;
    }
    if (a >= n || b >= n || c >= n) continue;  // reported by the range pass
    const float area2 = length_squared(cross(p[b] - p[a], p[c] - p[a]));
    // area2 is the squared length of the cross product, so the limit means twice the triangle's
    // area is at most 1e-6.
    if (area2 <= kDegenerateCross2) out.emplace_back(DegenerateTriangle{t});
  }
}

void duplicate_vertices(std::span<const Vec3f> p, std::vector<MeshIssue>& out) {
  const std::vector<uint32_t> first =
      first_occurrence<GridKey>(p.size(), [p](size_t i) { return grid_key(p[i], kDuplicateSpacing); });
  size_t duplicates = 0;
  // A vertex is a duplicate when its first occurrence is an earlier vertex. Counting them first
  // lets one reserve cover every append.
  for (size_t i = 0; i < p.size(); ++i) duplicates += first[i] != i;
  out.reserve(out.size() + duplicates);
  for (size_t i = 0; i < p.size(); ++i)
    if (first[i] != i) out.emplace_back(DuplicateVertex{first[i], i});
}

void non_manifold_edges(size_t n, std::span<const uint32_t> idx, std::vector<MeshIssue>& out) {
  const size_t tris = idx.size() / 3;
  std::vector<uint64_t> edges;
  edges.reserve(tris * 3);
  // The smaller index goes in the high 32 bits, so (7, 3) and (3, 7) share one key, and sorted
  // keys order pairs by low vertex, then high.
  auto edge = [](uint32_t a, uint32_t b) { return (uint64_t{std::min(a, b)} << 32) | std::max(a, b); };
  for (size_t t = 0; t < tris; ++t) {
    const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    if (a == b || b == c || a == c || a >= n || b >= n || c >= n) continue;
    edges.push_back(edge(a, b));
    edges.push_back(edge(b, c));
    edges.push_back(edge(c, a));
  }
  const std::vector<uint32_t> first =
      first_occurrence<uint64_t>(edges.size(), [&edges](size_t e) { return edges[e]; });
  std::vector<uint32_t> uses(edges.size(), 0);
  // Counts land on each edge's first slot, so only those slots can reach 3 and each shared edge is
  // listed once.
  for (uint32_t f : first) ++uses[f];
  std::vector<std::pair<uint64_t, uint32_t>> shared;
  for (size_t e = 0; e < edges.size(); ++e)
    if (uses[e] >= 3) shared.emplace_back(edges[e], uses[e]);
  std::sort(shared.begin(), shared.end());
  for (auto [key, count] : shared)
    out.emplace_back(NonManifoldEdge{{static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)}, count});
}

}  // namespace

ValidationReport validate_mesh(std::span<const Vec3f> positions, std::span<const uint32_t> indices) {
  ValidationReport r;
  r.stats = statistics(positions, indices.size());
  index_range(indices, positions.size(), r.issues);
  degenerate_triangles(positions, indices, r.issues);
  if (!positions.empty()) duplicate_vertices(positions, r.issues);
  if (indices.size() >= 3) non_manifold_edges(positions.size(), indices, r.issues);
  return r;
}

}  // namespace mervane::mesh_edit
