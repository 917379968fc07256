#pragma once
// The signed-distance records shared by the CPU scene lists and the WGSL
// library (src/shaders/sdf/): one primitive of 80 bytes, one CSG node of 32
// bytes, little-endian, no gaps.
#include <cstddef>
#include <cstdint>

namespace mervane::sdf {

// Kind codes of SdfPrimitive::primitive_type (WGSL SDF_SPHERE ...).
enum PrimitiveKind : uint32_t {
  kSphere = 0,
  kBox = 1,
  kCylinder = 2,
  kPlane = 3,
  kTorus = 4,
  kCapsule = 5,
};

// Operation codes of CsgNode::operation (WGSL CSG_UNION ...); any other code
// acts as a union.
enum CsgOperation : uint32_t {
  kUnion = 0,
  kIntersection = 1,
  kSubtraction = 2,  // left minus right
  kSmoothUnion = 3,
  kSmoothIntersection = 4,
  kSmoothSubtraction = 5,
};

// One analytic solid. Parameter slots by kind (points stored x, y, z):
//   sphere   0-2 centre, 3 radius
//   box      0-2 centre, 4-6 half extents
//   cylinder 0-2 centre, 3 radius, 4 full height (axis parallel to Y)
//   plane    0-2 unit normal, 3 offset
//   torus    0-2 centre, 3 major radius, 4 minor radius (ring parallel to XZ)
//   capsule  0-2 end point a, 3 radius, 4-6 end point b
// Every other slot is 0.
struct SdfPrimitive {
  uint32_t primitive_type = kSphere;
  uint32_t material_id = 0;
  uint32_t _pad[2] = {0, 0};
  float params[16] = {};
};
static_assert(sizeof(SdfPrimitive) == 80);
static_assert(offsetof(SdfPrimitive, material_id) == 4 && offsetof(SdfPrimitive, _pad) == 8 &&
              offsetof(SdfPrimitive, params) == 16);

// One node of the CSG tree. A leaf names its primitive in left_child and
// carries the material id evaluation reports; an operation node names two
// nodes.
struct CsgNode {
  uint32_t operation = kUnion;
  uint32_t left_child = 0;
  uint32_t right_child = 0;
  float smoothing = 0.0f;
  uint32_t material_id = 0;
  uint32_t is_leaf = 0;
  uint32_t _pad[2] = {0, 0};
};
static_assert(sizeof(CsgNode) == 32);
static_assert(offsetof(CsgNode, left_child) == 4 && offsetof(CsgNode, right_child) == 8 &&
              offsetof(CsgNode, smoothing) == 12 && offsetof(CsgNode, material_id) == 16 &&
              offsetof(CsgNode, is_leaf) == 20 && offsetof(CsgNode, _pad) == 24);

// The value of a node at a point: negative distance inside a solid.
struct CsgResult {
  float distance = 0.0f;
  uint32_t material_id = 0;
};

}  // namespace mervane::sdf
