// add_polygons_py, add_lines_py, add_points_py, add_graph_py,
// clear_vectors_py and get_vector_counts_py over the process-wide store.
// Every argument check runs before the store lock is taken.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "py/numpy.hpp"
#include "py/registry.hpp"
#include "py/vector/rings.hpp"
#include "util/format.hpp"
#include "vector/store.hpp"

namespace mervane::py {
namespace {

using vector::Ring;
using vector::Rgba;
using vector::VectorStyle;
using Colour = std::optional<FixedSequence<float, 4>>;

// Raises the text as an upload RenderError through raise_render_error, while ring_or_plain below
// raises it as a bare RuntimeError. Polygons use this form; paths, positions and nodes use the
// plain one.
Ring ring_or_upload(const ArrayIn<double>& in, const ArrayTexts& t) {
  auto ring = read_ring(in, t);
  if (!ring) raise_render_error(RenderError::upload(ring.error()));
  return std::move(ring).value();
}

Ring ring_or_plain(const ArrayIn<double>& in, const ArrayTexts& t) {
  auto ring = read_ring(in, t);
  if (!ring) raise_runtime_error(ring.error());
  return std::move(ring).value();
}

// A None colour takes the fallback; a given colour is used as its four floats.
Rgba colour_or(const Colour& given, Rgba fallback) { return given ? given->items : fallback; }

float float_or(Arg a, float fallback) { return arg_or<std::optional<float>>(a, std::nullopt).value_or(fallback); }

constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Rgba kClear{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Rgba kRed{1.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

// Every array and style argument is read before any ring is converted, and every ring is converted
// before the store is touched. The defaults are fill (0.2, 0.4, 0.8, 1), a black stroke and width
// 1; the style's fourth field, the point size, is 4.
MERVANE_FUNCTION(add_polygons_py,
                 "(exterior_coords, holes=None, fill_color=None, stroke_color=None, stroke_width=1.0)", "") {
  ArrayIn<double> exterior = read_array_nd<double>(a[0].object, 2, a[0].name);
  std::vector<ArrayIn<double>> hole_arrays;
  for (const PyRef& h : arg_or<std::optional<std::vector<PyRef>>>(a[1], std::nullopt).value_or(std::vector<PyRef>{}))
    hole_arrays.push_back(read_array_nd<double>(h.get(), 2, a[1].name));
  const Colour fill = arg_or<Colour>(a[2], std::nullopt);
  const Colour stroke = arg_or<Colour>(a[3], std::nullopt);
  const float width = float_or(a[4], 1.0f);

  vector::PolygonDef def;
  def.exterior = ring_or_upload(exterior, kPolygonTexts);
  // Holes are checked in list order after the exterior; the first bad ring raises and nothing is
  // added.
  for (const auto& h : hole_arrays) def.holes.push_back(ring_or_upload(h, kPolygonTexts));
  def.style = {colour_or(fill, {0.2f, 0.4f, 0.8f, 1.0f}), colour_or(stroke, kBlack), width, 4.0f};

  std::vector<vector::PolygonDef> defs;
  defs.push_back(std::move(def));
  // The store receives a single PolygonDef, and the ids it returns are unwrapped and converted to
  // Python.
  auto ids = vector::with_store([&](vector::VectorApi& s) { return s.add_polygons(std::move(defs)); });
  return to_py(unwrap(std::move(ids)));
}

MERVANE_FUNCTION(add_lines_py, "(path_coords, stroke_color=None, stroke_width=1.0)", "") {
  ArrayIn<double> path = read_array_nd<double>(a[0].object, 2, a[0].name);
  const Colour stroke = arg_or<Colour>(a[1], std::nullopt);
  const float width = float_or(a[2], 1.0f);

  std::vector<vector::PolylineDef> defs(1);
  defs[0].path = ring_or_plain(path, {"Path array must be C-contiguous (row-major); use np.ascontiguousarray()",
                                      "Path must have shape (N, 2)", "Path vertex"});
  // Lines get a fully transparent fill; the stroke defaults to black.
  defs[0].style = {kClear, colour_or(stroke, kBlack), width, 4.0f};
  auto ids = vector::with_store([&](vector::VectorApi& s) { return s.add_polylines(std::move(defs)); });
  return to_py(unwrap(std::move(ids)));
}

MERVANE_FUNCTION(add_points_py, "(positions, fill_color=None, point_size=4.0)", "") {
  ArrayIn<double> positions = read_array_nd<double>(a[0].object, 2, a[0].name);
  const Colour fill = arg_or<Colour>(a[1], std::nullopt);
  const float size = float_or(a[2], 4.0f);

  // Positions are read with the ring reader, then each row becomes its own point feature with one
  // shared style, so an (N, 2) array adds N points. The fill defaults to red, with a black stroke
  // of width 1.
  const Ring rows =
      ring_or_plain(positions, {"Positions array must be C-contiguous (row-major); use np.ascontiguousarray()",
                                "Positions must have shape (N, 2)", "Position"});
  const VectorStyle style{colour_or(fill, kRed), kBlack, 1.0f, size};
  std::vector<vector::PointFeatureDef> defs;
  defs.reserve(rows.size());
  for (const auto& p : rows) defs.push_back({p, style});
  auto ids = vector::with_store([&](vector::VectorApi& s) { return s.add_points(std::move(defs)); });
  return to_py(unwrap(std::move(ids)));
}

MERVANE_FUNCTION(add_graph_py,
                 "(nodes, edges, node_fill_color=None, node_size=4.0, edge_stroke_color=None, edge_width=1.0)", "") {
  ArrayIn<double> nodes_in = read_array_nd<double>(a[0].object, 2, a[0].name);
  // Edges are read as uint32 and checked by hand, since read_ring takes float64 only; the messages
  // follow its contiguity and shape forms. Edge indices are not compared with the node count here.
  ArrayIn<uint32_t> edges_in = read_array_nd<uint32_t>(a[1].object, 2, a[1].name);
  const Colour node_fill = arg_or<Colour>(a[2], std::nullopt);
  const float node_size = float_or(a[3], 4.0f);
  const Colour edge_stroke = arg_or<Colour>(a[4], std::nullopt);
  const float edge_width = float_or(a[5], 1.0f);

  Ring nodes = ring_or_plain(nodes_in, {"Nodes array must be C-contiguous (row-major); use np.ascontiguousarray()",
                                        "Nodes must have shape (N, 2)", "Node"});
  if (!contiguous(edges_in.array()))
    raise_runtime_error("Edges array must be C-contiguous (row-major); use np.ascontiguousarray()");
  if (edges_in.shape(1) != 2) raise_runtime_error(shape_problem("Edges must have shape (M, 2)", edges_in.array()));
  std::vector<vector::GraphEdge> edges;
  edges.reserve(static_cast<size_t>(edges_in.shape(0)));
  // Each row gives one edge from its two columns, in row order.
  for (npy_intp j = 0; j < edges_in.shape(0); ++j) edges.push_back({edges_in.at(j, 0), edges_in.at(j, 1)});

  const VectorStyle node_style{colour_or(node_fill, kRed), kBlack, 1.0f, node_size};
  const VectorStyle edge_style{kClear, colour_or(edge_stroke, kBlack), edge_width, 4.0f};
  // Nodes and edges are moved into the store in one call, with separate node and edge styles.
  auto id = vector::with_store([&](vector::VectorApi& s) {
    return s.add_graph(std::move(nodes), std::move(edges), node_style, edge_style);
  });
  return to_py(unwrap(std::move(id)));
}

// Runs clear_features on the store and returns None.
MERVANE_FUNCTION_NOARGS(clear_vectors_py, "") {
  vector::with_store([](vector::VectorApi& s) { s.clear_features(); });
  Py_RETURN_NONE;
}

// Returns a 4-tuple of counts in the order polygons, polylines, points, graphs. Each count is cast
// to unsigned long long to match the K format.
MERVANE_FUNCTION_NOARGS(get_vector_counts_py, "") {
  const vector::FeatureCounts c = vector::with_store([](vector::VectorApi& s) { return s.feature_counts(); });
  return check(Py_BuildValue("(KKKK)", static_cast<unsigned long long>(c.polygons),
                             static_cast<unsigned long long>(c.polylines), static_cast<unsigned long long>(c.points),
                             static_cast<unsigned long long>(c.graphs)))
      .release();
}

}  // namespace mervane::py
