#pragma once
// The placed label boxes of the last layout: pixel rectangles carrying label
// ids, in an R-tree so that a new box costs one intersection query.
//
//   index.clear();
//   if (index.query({x0, y0, x1, y1}).empty()) index.insert({x0, y0, x1, y1}, id);
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace mervane {

struct LabelBox {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
};

// Positive-area overlap: boxes that only touch along an edge do not overlap.
bool boxes_overlap(const LabelBox& a, const LabelBox& b);

class LabelIndex {
 public:
  LabelIndex();
  ~LabelIndex();
  LabelIndex(LabelIndex&&) noexcept;
  LabelIndex& operator=(LabelIndex&&) noexcept;

  void clear();
  void insert(const LabelBox& box, uint64_t id);
  // Every stored box intersecting `box` (touching counts), in the tree's order.
  std::vector<std::pair<LabelBox, uint64_t>> query(const LabelBox& box) const;
  size_t size() const;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree_;
};

}  // namespace mervane
