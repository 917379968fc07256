/*
 * Builds the undirected edge table in three steps. A counting sort buckets each corner's edge
 * under its smaller vertex. Each bucket is then sorted stably by the larger vertex, and runs of
 * equal pairs merge into one edge. Edge ids therefore rise with (smaller, larger), and each edge's
 * uses sit contiguously in use_corner.
 */
#include "geometry/edge_table.hpp"

#include <algorithm>

namespace mervane::geometry {

EdgeTable build_edge_table(std::span<const uint32_t> indices, size_t vertex_count) {
  const size_t corners = indices.size() / 3 * 3;
  EdgeTable table;
  table.triangle_edges.resize(corners);

  // Bucket every corner's edge by its smaller vertex (counting sort), keeping
  // corner order inside each bucket.
  std::vector<uint32_t> bucket_start(vertex_count + 1, 0);
  auto ends = [&](size_t slot) {
    const size_t t = slot / 3, k = slot % 3;
    const uint32_t a = indices[slot], b = indices[3 * t + (k + 1) % 3];
    return std::array<uint32_t, 2>{std::min(a, b), std::max(a, b)};
  };
  // Counts go into slot v + 1, and the prefix sum then makes bucket_start[v] the first entry of
  // bucket v. For the single triangle (0, 1, 2) the counts 2, 1, 0 give starts 0, 2, 3, 3.
  for (size_t s = 0; s < corners; ++s) ++bucket_start[ends(s)[0] + 1];
  for (size_t v = 0; v < vertex_count; ++v) bucket_start[v + 1] += bucket_start[v];

  struct Entry {
    uint32_t larger, slot;
  };
  std::vector<Entry> entries(corners);
  {
    std::vector<uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
    for (size_t s = 0; s < corners; ++s) {
      const auto e = ends(s);
      entries[fill[e[0]]++] = {e[1], static_cast<uint32_t>(s)};
    }
  }

  table.edges.reserve(corners / 2 + 1);
  table.use_offsets.reserve(corners / 2 + 2);
  table.use_corner.resize(corners);
  size_t use = 0;
  for (size_t v = 0; v < vertex_count; ++v) {
    Entry* first = entries.data() + bucket_start[v];
    Entry* last = entries.data() + bucket_start[v + 1];
    // Stable by the larger vertex, so uses stay in triangle order. Buckets
    // are vertex degrees: an insertion sort for the usual handful.
    if (last - first <= 32) {
      for (Entry* i = first + 1; i < last; ++i) {
        const Entry x = *i;
        Entry* j = i;
        while (j > first && (j - 1)->larger > x.larger) {
          *j = *(j - 1);
          --j;
        }
        *j = x;
      }
    } else {
      std::stable_sort(first, last, [](const Entry& a, const Entry& b) { return a.larger < b.larger; });
    }
    for (Entry* i = first; i < last; ++i) {
      // A new larger vertex opens a new edge. For that triangle the buckets yield edges (0, 1),
      // (0, 2) and (1, 2), so slot 1 (edge 1-2) maps to edge 2 and slot 2 (edge 2-0) to edge 1.
      if (i == first || i->larger != (i - 1)->larger) {
        table.edges.push_back({static_cast<uint32_t>(v), i->larger});
        table.use_offsets.push_back(static_cast<uint32_t>(use));
      }
      table.use_corner[use++] = i->slot;
      table.triangle_edges[i->slot] = static_cast<uint32_t>(table.edges.size() - 1);
    }
  }
  table.use_offsets.push_back(static_cast<uint32_t>(use));
  return table;
}

}  // namespace mervane::geometry
