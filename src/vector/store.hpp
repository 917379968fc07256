#pragma once
// The process-wide vector store: polygons, polylines, points and graphs, each
// validated before it is kept and given an id from one 32-bit counter shared
// by the four kinds (first id 1, wraps, never reset; a refused feature takes
// no id).
//
//   auto ids = vector::with_store([&](VectorApi& s) { return s.add_points(defs); });
//   if (!ids) raise_render_error(ids.error());   // "[Upload] Upload error: ..."
//
// Add operations stop at the first refused definition: earlier ones stay.
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "vector/style.hpp"

namespace mervane::vector {

using Ring = std::vector<Vec2>;

struct PolygonFeature {
  uint32_t id = 0;
  Ring exterior;
  std::vector<Ring> holes;
  VectorStyle style;
};

struct PolylineFeature {
  uint32_t id = 0;
  Ring path;
  VectorStyle style;
};

struct PointFeature {
  uint32_t id = 0;
  Vec2 position{};
  VectorStyle style;
};

struct GraphEdge {
  uint32_t from_node = 0;
  uint32_t to_node = 0;
};

struct GraphFeature {
  uint32_t id = 0;
  Ring nodes;
  std::vector<GraphEdge> edges;
  VectorStyle node_style;
  VectorStyle edge_style;
};

struct PolygonDef {
  Ring exterior;
  std::vector<Ring> holes;
  VectorStyle style;
};

struct PolylineDef {
  Ring path;
  VectorStyle style;
};

struct PointFeatureDef {
  Vec2 position{};
  VectorStyle style;
};

struct FeatureCounts {
  uint64_t polygons = 0, polylines = 0, points = 0, graphs = 0;
};

class VectorApi {
 public:
  Result<std::vector<uint32_t>> add_polygons(std::vector<PolygonDef> defs);
  Result<std::vector<uint32_t>> add_polylines(std::vector<PolylineDef> defs);
  Result<std::vector<uint32_t>> add_points(std::vector<PointFeatureDef> defs);
  Result<uint32_t> add_graph(Ring nodes, std::vector<GraphEdge> edges, VectorStyle node_style,
                             VectorStyle edge_style);
  // Empties the lists; the id counter keeps its value.
  void clear_features();
  FeatureCounts feature_counts() const;

 private:
  uint32_t take_id() { return next_id_++; }  // wraps from 4294967295 to 0

  std::vector<PolygonFeature> polygons_;
  std::vector<PolylineFeature> polylines_;
  std::vector<PointFeature> points_;
  std::vector<GraphFeature> graphs_;
  uint32_t next_id_ = 1;
};

namespace detail {
std::mutex& store_mutex();
VectorApi& store_unlocked();
}  // namespace detail

// Runs `op` on the store with its lock held (the store is made on first use).
template <class F>
auto with_store(F&& op) -> decltype(op(std::declval<VectorApi&>())) {
  std::lock_guard<std::mutex> lock(detail::store_mutex());
  return op(detail::store_unlocked());
}

}  // namespace mervane::vector
