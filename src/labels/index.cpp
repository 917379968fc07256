/*
 * Keeps label boxes in a Boost R-tree behind a pointer to the Tree struct, which index.hpp only
 * declares, so Boost.Geometry stays out of that header. LabelBox values become Boost boxes on
 * insert and are converted back on query.
 */
#include "labels/index.hpp"

#include <iterator>

// Boost.Math, which Boost.Geometry includes, still reaches a header Boost 1.74
// marks deprecated; the note is about Boost's own layout, not this file.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace mervane {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<float, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Entry = std::pair<Box, uint64_t>;

Box to_box(const LabelBox& b) { return Box(Point(b.min_x, b.min_y), Point(b.max_x, b.max_y)); }

LabelBox from_box(const Box& b) {
  return {b.min_corner().get<0>(), b.min_corner().get<1>(), b.max_corner().get<0>(), b.max_corner().get<1>()};
}

}  // namespace

struct LabelIndex::Tree {
  // Quadratic node splitting with at most 16 entries per node.
  bgi::rtree<Entry, bgi::quadratic<16>> rtree;
};

bool boxes_overlap(const LabelBox& a, const LabelBox& b) {
  // Strict comparisons: boxes that share only an edge do not overlap here, although the intersects
  // predicate in query reports them.
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

LabelIndex::LabelIndex() : tree_(std::make_unique<Tree>()) {}
// Defined here, where Tree is complete, because unique_ptr needs the complete type to destroy it.
LabelIndex::~LabelIndex() = default;
LabelIndex::LabelIndex(LabelIndex&&) noexcept = default;
LabelIndex& LabelIndex::operator=(LabelIndex&&) noexcept = default;

void LabelIndex::clear() { tree_->rtree.clear(); }

void LabelIndex::insert(const LabelBox& box, uint64_t id) { tree_->rtree.insert(Entry(to_box(box), id)); }

std::vector<std::pair<LabelBox, uint64_t>> LabelIndex::query(const LabelBox& box) const {
  std::vector<Entry> hits;
  // Hits are gathered as Boost entries first, then copied out as LabelBox pairs.
  tree_->rtree.query(bgi::intersects(to_box(box)), std::back_inserter(hits));
  std::vector<std::pair<LabelBox, uint64_t>> out;
  out.reserve(hits.size());
  for (const Entry& e : hits) out.emplace_back(from_box(e.first), e.second);
  return out;
}

size_t LabelIndex::size() const { return tree_->rtree.size(); }

}  // namespace mervane
