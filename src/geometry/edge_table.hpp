#pragma once
// Undirected edges of a triangle list with the triangles that use them.
//
// Edge k of triangle t runs from corner k to corner (k + 1) % 3, so its
// opposite vertex is corner (k + 2) % 3. Every unordered pair (smaller,
// larger) appears once; its uses are listed in triangle order. Edges are
// numbered by their smaller vertex, then their larger one.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace mervane::geometry {

struct EdgeTable {
  std::vector<std::array<uint32_t, 2>> edges;  // (smaller, larger)
  std::vector<uint32_t> use_offsets;           // uses of edge e: [use_offsets[e], use_offsets[e + 1])
  std::vector<uint32_t> use_corner;            // per use: corner slot 3t + k of the edge's start
  std::vector<uint32_t> triangle_edges;        // per corner slot 3t + k: the edge id of edge k

  size_t edge_count() const { return edges.size(); }
  uint32_t use_count(size_t e) const { return use_offsets[e + 1] - use_offsets[e]; }
  // Opposite vertex of use u (an index into use_corner) in `indices`.
  static uint32_t opposite(std::span<const uint32_t> indices, uint32_t corner) {
    const uint32_t t = corner / 3, k = corner % 3;
    return indices[3 * t + (k + 2) % 3];
  }
};

// Builds the table of the complete triangles of `indices` (a trailing
// remainder is ignored); every index must be below vertex_count.
EdgeTable build_edge_table(std::span<const uint32_t> indices, size_t vertex_count);

}  // namespace mervane::geometry
