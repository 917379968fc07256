#include "sdf_primitives.wgsl"
// Constructive solid geometry over signed distances: the 32-byte CsgNode
// record shared with the CPU node lists, the operations on CsgResult and
// domain transforms.

const CSG_UNION: u32 = 0u;
const CSG_INTERSECTION: u32 = 1u;
const CSG_SUBTRACTION: u32 = 2u;
const CSG_SMOOTH_UNION: u32 = 3u;
const CSG_SMOOTH_INTERSECTION: u32 = 4u;
const CSG_SMOOTH_SUBTRACTION: u32 = 5u;

// Capacity of the function-local lists of evaluate_csg_tree_iterative.
const CSG_MAX_NODES: u32 = 64u;
const CSG_MAX_PRIMITIVES: u32 = 64u;

struct CsgNode {
  operation: u32,
  left_child: u32,
  right_child: u32,
  smoothing: f32,
  material_id: u32,
  is_leaf: u32,
  _pad: vec2<u32>,
}

struct CsgResult {
  distance: f32,
  material_id: u32,
}

fn smooth_min(a: f32, b: f32, k: f32) -> f32 {
  let h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
  return b * (1.0 - h) + a * h - k * h * (1.0 - h);
}

fn smooth_max(a: f32, b: f32, k: f32) -> f32 {
  let h = clamp(0.5 + 0.5 * (a - b) / k, 0.0, 1.0);
  return b * (1.0 - h) + a * h + k * h * (1.0 - h);
}

fn csg_union(a: CsgResult, b: CsgResult) -> CsgResult {
  if (a.distance <= b.distance) {
    return a;
  }
  return b;
}

fn csg_intersection(a: CsgResult, b: CsgResult) -> CsgResult {
  if (a.distance >= b.distance) {
    return a;
  }
  return b;
}

fn csg_subtraction(a: CsgResult, b: CsgResult) -> CsgResult {
  if (a.distance >= -b.distance) {
    return a;
  }
  return CsgResult(-b.distance, b.material_id);
}

fn csg_smooth_union(a: CsgResult, b: CsgResult, k: f32) -> CsgResult {
  var d: f32;
  if (k > 0.0) {
    d = smooth_min(a.distance, b.distance, k);
  } else {
    d = min(a.distance, b.distance);
  }
  // The nearer operand's material, as in csg_union (a NaN selects the right one).
  if (a.distance <= b.distance) {
    return CsgResult(d, a.material_id);
  }
  return CsgResult(d, b.material_id);
}

fn csg_smooth_intersection(a: CsgResult, b: CsgResult, k: f32) -> CsgResult {
  var d: f32;
  if (k > 0.0) {
    d = smooth_max(a.distance, b.distance, k);
  } else {
    d = max(a.distance, b.distance);
  }
  if (a.distance >= b.distance) {
    return CsgResult(d, a.material_id);
  }
  return CsgResult(d, b.material_id);
}

fn csg_smooth_subtraction(a: CsgResult, b: CsgResult, k: f32) -> CsgResult {
  var d: f32;
  if (k > 0.0) {
    d = smooth_max(a.distance, -b.distance, k);
  } else {
    d = max(a.distance, -b.distance);
  }
  if (a.distance >= -b.distance) {
    return CsgResult(d, a.material_id);
  }
  return CsgResult(d, b.material_id);
}

fn apply_csg_operation(operation: u32, a: CsgResult, b: CsgResult, smoothing: f32) -> CsgResult {
  switch operation {
    case 1u: {
      return csg_intersection(a, b);
    }
    case 2u: {
      return csg_subtraction(a, b);
    }
    case 3u: {
      return csg_smooth_union(a, b, smoothing);
    }
    case 4u: {
      return csg_smooth_intersection(a, b, smoothing);
    }
    case 5u: {
      return csg_smooth_subtraction(a, b, smoothing);
    }
    default: {
      return csg_union(a, b);
    }
  }
}

// One node over copies of the lists: a leaf yields its primitive's distance
// with the node's material id; operation nodes are not descended here.
fn evaluate_csg_tree_iterative(p: vec3<f32>, root_node: u32, nodes: array<CsgNode, 64>,
                               primitives: array<SdfPrimitive, 64>, node_count: u32,
                               primitive_count: u32) -> CsgResult {
  if (root_node >= node_count || root_node >= CSG_MAX_NODES) {
    return CsgResult(SDF_FAR, 0u);
  }
  var local_nodes = nodes;
  var local_primitives = primitives;
  let node = local_nodes[root_node];
  if (node.is_leaf == 0u || node.left_child >= primitive_count || node.left_child >= CSG_MAX_PRIMITIVES) {
    return CsgResult(SDF_FAR, node.material_id);
  }
  return CsgResult(evaluate_sdf_primitive(p, local_primitives[node.left_child]), node.material_id);
}

fn evaluate_simple_csg(p: vec3<f32>, primitive_a: SdfPrimitive, primitive_b: SdfPrimitive, operation: u32,
                       smoothing: f32) -> CsgResult {
  let a = CsgResult(evaluate_sdf_primitive(p, primitive_a), primitive_a.material_id);
  let b = CsgResult(evaluate_sdf_primitive(p, primitive_b), primitive_b.material_id);
  return apply_csg_operation(operation, a, b, smoothing);
}

fn csg_normal(p: vec3<f32>, primitive_a: SdfPrimitive, primitive_b: SdfPrimitive, operation: u32,
              smoothing: f32) -> vec3<f32> {
  let e = 0.001;
  let ex = vec3<f32>(e, 0.0, 0.0);
  let ey = vec3<f32>(0.0, e, 0.0);
  let ez = vec3<f32>(0.0, 0.0, e);
  let dx = evaluate_simple_csg(p + ex, primitive_a, primitive_b, operation, smoothing).distance -
           evaluate_simple_csg(p - ex, primitive_a, primitive_b, operation, smoothing).distance;
  let dy = evaluate_simple_csg(p + ey, primitive_a, primitive_b, operation, smoothing).distance -
           evaluate_simple_csg(p - ey, primitive_a, primitive_b, operation, smoothing).distance;
  let dz = evaluate_simple_csg(p + ez, primitive_a, primitive_b, operation, smoothing).distance -
           evaluate_simple_csg(p - ez, primitive_a, primitive_b, operation, smoothing).distance;
  return normalize(vec3<f32>(dx, dy, dz));
}

fn domain_repeat_infinite(p: vec3<f32>, spacing: vec3<f32>) -> vec3<f32> {
  return p - spacing * round(p / spacing);
}

fn domain_repeat_limited(p: vec3<f32>, spacing: vec3<f32>, limit: vec3<f32>) -> vec3<f32> {
  return p - spacing * clamp(round(p / spacing), -limit, limit);
}

fn domain_twist(p: vec3<f32>, twist_amount: f32) -> vec3<f32> {
  let angle = p.y * twist_amount;
  let c = cos(angle);
  let s = sin(angle);
  return vec3<f32>(c * p.x - s * p.z, p.y, s * p.x + c * p.z);
}

fn domain_bend(p: vec3<f32>, bend_amount: f32) -> vec3<f32> {
  let angle = p.x * bend_amount;
  let c = cos(angle);
  let s = sin(angle);
  return vec3<f32>(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
}
