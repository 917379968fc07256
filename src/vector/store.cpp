/*
 * Validates vector features before they enter the store and keeps them in one list per kind, under
 * ids from a single shared counter. Each add method checks a definition, then takes an id and
 * appends it. A refused definition therefore takes no id and ends the batch, while earlier
 * definitions stay stored. The store and its mutex are function-local statics; store_unlocked
 * takes no lock, so with_store pairs it with the mutex.
 */
#include "vector/store.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "util/format.hpp"

namespace mervane::vector {
namespace {

using fmt::plain_f32;

bool finite(Vec2 p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Appended to one string: GCC 12 reads `"(" + std::string` as an overlapping
// copy (-Wrestrict, a false positive).
std::string coords(Vec2 p) {
  std::string s = "(";
  s += plain_f32(p[0]);
  s += ", ";
  s += plain_f32(p[1]);
  s += ")";
  return s;
}

// Index of the first vertex with a non-finite coordinate.
std::optional<size_t> first_non_finite(const Ring& ring) {
  for (size_t i = 0; i < ring.size(); ++i)
    if (!finite(ring[i])) return i;
  return std::nullopt;
}

// Checks run in a fixed order and only the first problem is reported: exterior size, exterior
// finiteness, then each hole in turn, size before finiteness. For example, a 2-vertex exterior is
// reported even if it also holds a NaN.
std::optional<std::string> check_polygon(const PolygonDef& d) {
  if (d.exterior.size() < 3) return "Polygon exterior must have at least 3 vertices";
  if (auto i = first_non_finite(d.exterior))
    return "Polygon exterior vertex " + std::to_string(*i) + " has non-finite coordinates: " +
           coords(d.exterior[*i]);
  for (size_t k = 0; k < d.holes.size(); ++k) {
    const Ring& hole = d.holes[k];
    if (hole.size() < 3) return "Polygon hole " + std::to_string(k) + " must have at least 3 vertices";
    if (auto i = first_non_finite(hole))
      return "Polygon hole " + std::to_string(k) + " vertex " + std::to_string(*i) +
             " has non-finite coordinates: " + coords(hole[*i]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_point(Vec2 position, float size) {
  if (!finite(position)) return "Point has non-finite coordinates: " + coords(position);
  // Written as !(size > 0) so that a NaN size, for which every comparison is false, is refused
  // along with zero and negatives; isfinite adds positive infinity.
  if (!(size > 0.0f) || !std::isfinite(size)) return "Point size must be positive and finite, got " + plain_f32(size);
  return std::nullopt;
}

Result<std::vector<uint32_t>> VectorApi::add_polygons(std::vector<PolygonDef> defs) {
  std::vector<uint32_t> ids;
  // Definitions are taken by value and their rings are moved into the store, so each kept
  // definition is consumed.
  for (PolygonDef& d : defs) {
    if (auto problem = check_polygon(d)) return RenderError::upload(*problem);
    uint32_t id = take_id();
    polygons_.push_back({id, std::move(d.exterior), std::move(d.holes), d.style});
    ids.push_back(id);
  }
  return ids;
}

Result<std::vector<uint32_t>> VectorApi::add_polylines(std::vector<PolylineDef> defs) {
  std::vector<uint32_t> ids;
  for (PolylineDef& d : defs) {
    // A polyline needs only two vertices, against three for a polygon ring.
    if (d.path.size() < 2) return RenderError::upload("Polyline must have at least 2 vertices");
    if (auto i = first_non_finite(d.path))
      return RenderError::upload("Polyline vertex " + std::to_string(*i) + " has non-finite coordinates: " +
                                 coords(d.path[*i]));
    uint32_t id = take_id();
    polylines_.push_back({id, std::move(d.path), d.style});
    ids.push_back(id);
  }
  return ids;
}

Result<std::vector<uint32_t>> VectorApi::add_points(std::vector<PointFeatureDef> defs) {
  std::vector<uint32_t> ids;
  for (const PointFeatureDef& d : defs) {
    if (auto problem = check_point(d.position, d.style.point_size)) return RenderError::upload(*problem);
    uint32_t id = take_id();
    points_.push_back({id, d.position, d.style});
    ids.push_back(id);
  }
  return ids;
}

Result<uint32_t> VectorApi::add_graph(Ring nodes, std::vector<GraphEdge> edges, VectorStyle node_style,
                                      VectorStyle edge_style) {
  if (nodes.empty()) return RenderError::upload("Graph must have at least one node");
  if (auto i = first_non_finite(nodes))
    return RenderError::upload("Graph node " + std::to_string(*i) + " has non-finite coordinates: " +
                               coords(nodes[*i]));
  // Edge endpoints are indices into nodes and must each be below the node count. For example, with
  // 3 nodes an edge to node 3 is refused, and the message names that edge's index.
  const size_t n = nodes.size();
  for (size_t j = 0; j < edges.size(); ++j) {
    const GraphEdge& e = edges[j];
    if (e.from_node >= n)
      return RenderError::upload("Edge " + std::to_string(j) + " from_node " + std::to_string(e.from_node) +
                                 " exceeds node count " + std::to_string(n));
    if (e.to_node >= n)
      return RenderError::upload("Edge " + std::to_string(j) + " to_node " + std::to_string(e.to_node) +
                                 " exceeds node count " + std::to_string(n));
  }
  uint32_t id = take_id();
  graphs_.push_back({id, std::move(nodes), std::move(edges), node_style, edge_style});
  return id;
}

void VectorApi::clear_features() {
  polygons_.clear();
  polylines_.clear();
  points_.clear();
  graphs_.clear();
  // shrink_to_fit asks the lists to release their memory, which clear alone would keep as
  // capacity.
  polygons_.shrink_to_fit();
  polylines_.shrink_to_fit();
  points_.shrink_to_fit();
  graphs_.shrink_to_fit();
}

FeatureCounts VectorApi::feature_counts() const {
  return {polygons_.size(), polylines_.size(), points_.size(), graphs_.size()};
}

namespace detail {

std::mutex& store_mutex() {
  // A function-local static gets thread-safe initialisation on first call, so the mutex exists
  // before any lock is taken on it.
  static std::mutex m;
  return m;
}

VectorApi& store_unlocked() {
  static VectorApi store;
  return store;
}

}  // namespace detail
}  // namespace mervane::vector
