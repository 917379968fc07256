/*
 * Computes signed distances of the analytic primitives, combines two child results by CSG code,
 * and evaluates a scene's node tree at points without recursion. On construction, SdfEvaluator
 * tries to order the root's reachable nodes children-first. When that works, each point is one
 * pass over that order that fills memo_. Otherwise evaluate_node walks the tree with an explicit
 * stack and tags nodes with a per-point generation. This computes shared nodes once, and a node
 * met again on its own path yields (+inf, 0).
 */
#include "sdf/operations.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::sdf {
namespace {

// Reads three consecutive parameter slots as a point; for example, slots(prim, 4) gives the box
// half extents or the capsule's end point b.
Vec3f slots(const SdfPrimitive& prim, int first) {
  return {prim.params[first], prim.params[first + 1], prim.params[first + 2]};
}

Vec3f abs3(Vec3f v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
Vec3f max0(Vec3f v) { return {std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)}; }
float length2d(float x, float y) { return std::sqrt(x * x + y * y); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float sphere(Vec3f p, Vec3f c, float radius) { return length(p - c) - radius; }

float box(Vec3f p, Vec3f c, Vec3f extents) {
  const Vec3f q = abs3(p - c) - extents;
  // Outside, the length of q's positive parts is the distance. Inside, every q is negative, and
  // the largest one (the nearest face) gives the negative distance. Example: with unit half
  // extents and p at (0.5, 0, 0) from the centre, q = (-0.5, -1, -1) and the result is -0.5.
  return length(max0(q)) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
}

float cylinder(Vec3f p, Vec3f c, float radius, float height) {
  // dx is the vertical excess over half the height and dy the radial excess; they combine with the
  // same outside/inside split as the box, in two dimensions.
  const float dx = std::fabs(p.y - c.y) - height / 2.0f;
  const float dy = length2d(p.x - c.x, p.z - c.z) - radius;
  return length2d(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
}

// The distance is exact only for a unit normal, which make_plane produces.
float plane(Vec3f p, Vec3f normal, float distance) { return dot(p, normal) + distance; }

float torus(Vec3f p, Vec3f c, float major_radius, float minor_radius) {
  // Distance from p to the ring circle in the XZ plane, measured in the ring's cross-section,
  // minus the tube radius.
  return length2d(length2d(p.x - c.x, p.z - c.z) - major_radius, p.y - c.y) - minor_radius;
}

float capsule(Vec3f p, Vec3f a, Vec3f b, float radius) {
  const Vec3f s = b - a;
  const float ss = dot(s, s);
  if (ss == 0.0f) return length(p - a) - radius;  // coinciding end points: a sphere
  // h is p's projection onto segment ab as a fraction, clamped to the end points. Example: a =
  // (0,0,0), b = (2,0,0), p = (3,1,0) gives h = clamp(1.5) = 1, so the nearest point is b and the
  // result is sqrt(2) - radius.
  const float h = clamp01(dot(p - a, s) / ss);
  return length(p - (a + s * h)) - radius;
}

}  // namespace

float evaluate_sdf_primitive(Vec3f p, const SdfPrimitive& prim) {
  switch (prim.primitive_type) {
    case kSphere: return sphere(p, slots(prim, 0), prim.params[3]);
    case kBox: return box(p, slots(prim, 0), slots(prim, 4));
    case kCylinder: return cylinder(p, slots(prim, 0), prim.params[3], prim.params[4]);
    case kPlane: return plane(p, slots(prim, 0), prim.params[3]);
    case kTorus: return torus(p, slots(prim, 0), prim.params[3], prim.params[4]);
    case kCapsule: return capsule(p, slots(prim, 0), slots(prim, 4), prim.params[3]);
    // An unknown kind gives +inf, so it never wins a union.
    default: return kFar;
  }
}

float smooth_min(float a, float b, float k) {
  // h is 1 when a is lower by at least k and 0 when b is lower by at least k. Near equality, the
  // k*h*(1-h) term pulls the result below both. Example: a = b = 0, k = 1 gives h = 0.5 and a
  // result of -0.25. Callers pass k > 0.
  const float h = clamp01(0.5f + 0.5f * (b - a) / k);
  return b * (1.0f - h) + a * h - k * h * (1.0f - h);
}

float smooth_max(float a, float b, float k) {
  // Mirror of smooth_min: h weights a when a is higher and the bump is added, so a = b = 0, k = 1
  // gives +0.25.
  const float h = clamp01(0.5f + 0.5f * (a - b) / k);
  return b * (1.0f - h) + a * h + k * h * (1.0f - h);
}

CsgResult apply_csg_operation(uint32_t operation, CsgResult a, CsgResult b, float k) {
  const float da = a.distance, db = b.distance;
  const uint32_t ma = a.material_id, mb = b.material_id;
  // Comparisons with NaN are false, so a NaN operand selects the right child.
  switch (operation) {
    case kIntersection: return da >= db ? a : b;
    // Subtraction intersects a with the complement of b, so the right distance is negated. When it
    // wins, the right operand's material is reported.
    case kSubtraction: return da >= -db ? a : CsgResult{-db, mb};
    case kSmoothUnion: {
      // A k that is zero, negative or NaN fails k > 0 and takes the sharp combination, so
      // smooth_min never divides by such a k.
      const float d = k > 0.0f ? smooth_min(da, db, k) : min_ignore_nan(da, db);
      return {d, da <= db ? ma : mb};  // the nearer operand's material, as in union
    }
    case kSmoothIntersection:
      return {k > 0.0f ? smooth_max(da, db, k) : max_ignore_nan(da, db), da >= db ? ma : mb};
    case kSmoothSubtraction:
      return {k > 0.0f ? smooth_max(da, -db, k) : max_ignore_nan(da, -db), da >= -db ? ma : mb};
    // Union and every unknown code: the smaller distance wins, and a tie goes to the left.
    default: return da <= db ? a : b;
  }
}

SdfEvaluator::SdfEvaluator(const SdfScene& scene)
    : scene_(scene), memo_(scene.nodes.size()), visit_(scene.nodes.size(), 0), done_(scene.nodes.size(), 0) {
  // Each frame is a distinct node on the current path.
  stack_.reserve(scene.nodes.size());
  plan_root();
}

void SdfEvaluator::plan_root() {
  if (scene_.nodes.empty()) return;
  // One walk over the root's tree: done_ marks finished nodes, visit_ (1)
  // nodes on the path; reaching one of those is a cycle.
  const auto count = static_cast<uint32_t>(scene_.nodes.size());
  // The walk starts at the root, the last node, so nodes the root cannot reach are left out of the
  // plan.
  stack_.push_back({count - 1, kEnter, {}});
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    const CsgNode& node = scene_.nodes[f.node];
    if (f.stage == kEnter) visit_[f.node] = 1;
    // An operation frame is visited three times: kEnter pushes the left child, kAfterLeft pushes
    // the right, and kAfterRight emits the node. A leaf is emitted on its first visit.
    if (!node.is_leaf && f.stage != kAfterRight) {
      const uint32_t child = f.stage == kEnter ? node.left_child : node.right_child;
      f.stage = f.stage == kEnter ? kAfterLeft : kAfterRight;
      // An out-of-range child needs no plan entry because child_result gives +inf. A finished
      // child is shared and already sits earlier in the plan.
      if (child >= count || done_[child]) continue;
      // A child still on the path is a cycle. The plan is dropped, and evaluate falls back to
      // evaluate_node, which handles cycles per point.
      if (visit_[child]) {
        plan_.clear();
        break;
      }
      stack_.push_back({child, kEnter, {}});
      continue;
    }
    done_[f.node] = 1;
    plan_.push_back(f.node);
    stack_.pop_back();
  }
  // visit_ and done_ are cleared because evaluate_node reuses them and compares visit_ against
  // generations starting at 1.
  stack_.clear();
  std::fill(visit_.begin(), visit_.end(), 0u);
  std::fill(done_.begin(), done_.end(), uint8_t{0});
}

CsgResult SdfEvaluator::child_result(uint32_t child) const {
  return child < scene_.nodes.size() ? memo_[child] : CsgResult{kFar, 0};
}

CsgResult SdfEvaluator::run_plan(Vec3f p) {
  for (const uint32_t i : plan_) {
    const CsgNode& node = scene_.nodes[i];
    memo_[i] = node.is_leaf ? leaf(node, p)
                            : apply_csg_operation(node.operation, child_result(node.left_child),
                                                  child_result(node.right_child), node.smoothing);
  }
  // The root frame stays at the bottom of the stack and is popped last, so plan_.back() is the
  // root.
  return memo_[plan_.back()];
}

CsgResult SdfEvaluator::evaluate(Vec3f p) {
  if (scene_.nodes.empty()) return {kFar, 0};
  // The node list is non-empty here, so an empty plan means planning found a cycle and the stack
  // walk is needed.
  if (!plan_.empty()) return run_plan(p);
  return evaluate_node(p, static_cast<uint32_t>(scene_.nodes.size() - 1));
}

CsgResult SdfEvaluator::leaf(const CsgNode& node, Vec3f p) const {
  // A leaf's left_child indexes primitives, not nodes. A bad index gives +inf but keeps the leaf's
  // material.
  if (node.left_child >= scene_.primitives.size()) return {kFar, node.material_id};
  return {evaluate_sdf_primitive(p, scene_.primitives[node.left_child]), node.material_id};
}

void SdfEvaluator::finish(uint32_t node, CsgResult r) {
  memo_[node] = r;
  done_[node] = 1;
}

bool SdfEvaluator::ready(uint32_t child, Vec3f p, CsgResult& out) {
  if (child >= scene_.nodes.size()) {
    out = {kFar, 0};
    return true;
  }
  // The node was entered at this point already. A finished node returns its memo; one still on the
  // path is a cycle and counts as +inf.
  if (visit_[child] == generation_) {
    out = done_[child] ? memo_[child] : CsgResult{kFar, 0};
    return true;
  }
  const CsgNode& node = scene_.nodes[child];
  // An operation node not yet seen needs its own stack frame, while a leaf is evaluated inline
  // without one.
  if (!node.is_leaf) return false;
  out = leaf(node, p);
  visit_[child] = generation_;
  finish(child, out);
  return true;
}

CsgResult SdfEvaluator::evaluate_node(Vec3f p, uint32_t index) {
  if (index >= scene_.nodes.size()) return {kFar, 0};
  // Each call takes a fresh generation, so memo_ entries from earlier points are ignored without
  // clearing. When the counter wraps to 0, visit_ is reset once.
  if (++generation_ == 0) {  // wrapped: forget every earlier point
    std::fill(visit_.begin(), visit_.end(), 0u);
    generation_ = 1;
  }
  CsgResult ret;
  if (ready(index, p, ret)) return ret;
  stack_.clear();
  stack_.push_back({index, kEnter, {}});
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    const CsgNode& node = scene_.nodes[f.node];
    switch (f.stage) {
      case kEnter:
        visit_[f.node] = generation_;
        // Cleared so that ready treats this node as on the path until finish sets it.
        done_[f.node] = 0;
        f.stage = kAfterLeft;
        if (!ready(node.left_child, p, ret)) {
          stack_.push_back({node.left_child, kEnter, {}});
          break;
        }
        [[fallthrough]];
      case kAfterLeft:
        // ret holds the left value here: either set by ready on fallthrough, or left by the child
        // frame that just finished and popped.
        f.left = ret;
        f.stage = kAfterRight;
        if (!ready(node.right_child, p, ret)) {
          stack_.push_back({node.right_child, kEnter, {}});
          break;
        }
        [[fallthrough]];
      case kAfterRight:
        // ret is the right value, obtained the same way as the left.
        ret = apply_csg_operation(node.operation, f.left, ret, node.smoothing);
        finish(f.node, ret);
        stack_.pop_back();
        break;
    }
  }
  return ret;
}

CsgResult evaluate(const SdfScene& scene, Vec3f p) { return SdfEvaluator(scene).evaluate(p); }

}  // namespace mervane::sdf
