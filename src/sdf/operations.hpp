#pragma once
// Evaluation of signed-distance scenes: the distance of each primitive kind,
// the CSG operations and the walk over the node list.
#include <cstdint>
#include <limits>
#include <vector>

#include "mesh/vec.hpp"
#include "sdf/records.hpp"
#include "sdf/scene.hpp"

namespace mervane::sdf {

inline constexpr float kFar = std::numeric_limits<float>::infinity();

// Distance of one primitive; +inf for an unknown kind. A capsule whose end
// points coincide is a sphere around them.
float evaluate_sdf_primitive(Vec3f p, const SdfPrimitive& primitive);

float smooth_min(float a, float b, float k);
float smooth_max(float a, float b, float k);

// Combines the left and right results by the operation code (unknown codes
// act as union).
CsgResult apply_csg_operation(uint32_t operation, CsgResult a, CsgResult b, float smoothing);

// Evaluates nodes of one scene at many points without recursion and without
// allocating per point. Within one point each node is evaluated once (a
// node shared by several parents reuses its result); a child that is an
// ancestor of itself on the current path, like an index past the node list,
// counts as (+inf, 0). When the root's tree has no cycle, its nodes are
// ordered once, children first, and each point runs down that list. The
// scene must outlive the evaluator and stay unchanged while it is used.
class SdfEvaluator {
 public:
  explicit SdfEvaluator(const SdfScene& scene);

  // The root (last node); (+inf, 0) without nodes.
  CsgResult evaluate(Vec3f p);
  CsgResult evaluate_node(Vec3f p, uint32_t index);

 private:
  enum Stage : uint8_t { kEnter, kAfterLeft, kAfterRight };
  struct Frame {
    uint32_t node;
    Stage stage;
    CsgResult left;
  };

  // A child's result when it needs no descent: out of range, a leaf, on the
  // current path, or already evaluated at this point.
  bool ready(uint32_t child, Vec3f p, CsgResult& out);
  CsgResult leaf(const CsgNode& node, Vec3f p) const;
  void finish(uint32_t node, CsgResult r);
  // The root's nodes in an order where children come first, when no node
  // reaches itself; empty otherwise.
  void plan_root();
  CsgResult run_plan(Vec3f p);
  CsgResult child_result(uint32_t child) const;

  const SdfScene& scene_;
  std::vector<uint32_t> plan_;
  std::vector<Frame> stack_;
  std::vector<CsgResult> memo_;
  std::vector<uint32_t> visit_;  // the point's generation when the node was entered
  std::vector<uint8_t> done_;    // its result is in memo_ (else it is on the path)
  uint32_t generation_ = 0;
};

// One evaluation at the root (allocates its evaluator).
CsgResult evaluate(const SdfScene& scene, Vec3f p);

}  // namespace mervane::sdf
