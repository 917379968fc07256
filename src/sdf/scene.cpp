/*
 * Builds scene records. add_primitive and add_operation append to the node list and return the new
 * node's index. Callers pass those indices as children of later operations, so the last node
 * appended becomes the root. The make_ functions fill a primitive record's slots by kind through
 * one helper and normalize only the plane's normal.
 */
#include "sdf/scene.hpp"

#include <cmath>
#include <limits>

namespace mervane::sdf {
namespace {

SdfPrimitive record(uint32_t kind, uint32_t material_id, Vec3f a, float slot3, Vec3f b = {}) {
  SdfPrimitive p;
  p.primitive_type = kind;
  p.material_id = material_id;
  // Slots 0-2 and 4-6 are written on every call. Kinds that use fewer slots pass zeros, so their
  // unused slots stay 0.
  p.params[0] = a.x, p.params[1] = a.y, p.params[2] = a.z;
  p.params[3] = slot3;
  p.params[4] = b.x, p.params[5] = b.y, p.params[6] = b.z;
  return p;
}

// n / |n| in single precision; only where the squared length leaves the
// normal float range (tiny or huge normals) is the length taken in double, so
// those keep their direction. A zero normal stays zero.
Vec3f unit_normal(Vec3f n) {
  const float ss = dot(n, n);
  // float min is the smallest normal float. Below it, or when the square overflows to inf, a float
  // sqrt would lose the direction. For example, n = (1e-25, 0, 0) squares to 1e-50, which
  // underflows to 0.
  if (std::isfinite(ss) && ss >= std::numeric_limits<float>::min()) {
    const float len = std::sqrt(ss);
    return {n.x / len, n.y / len, n.z / len};
  }
  const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
  if (len == 0.0) return n;
  return {static_cast<float>(n.x / len), static_cast<float>(n.y / len), static_cast<float>(n.z / len)};
}

}  // namespace

uint32_t SdfScene::add_primitive(const SdfPrimitive& primitive) {
  // The index is taken before appending, so it names the leaf about to become the last node.
  const auto index = static_cast<uint32_t>(nodes.size());
  CsgNode leaf;
  leaf.left_child = static_cast<uint32_t>(primitives.size());
  leaf.material_id = primitive.material_id;
  leaf.is_leaf = 1;
  // With capacity reserved, the node push_back needs no allocation. If the primitive push throws,
  // nothing has been appended.
  nodes.reserve(nodes.size() + 1);  // both appends or neither
  primitives.push_back(primitive);
  nodes.push_back(leaf);
  return index;
}

uint32_t SdfScene::add_operation(uint32_t operation, uint32_t left, uint32_t right, float smoothing,
                                 uint32_t material_id) {
  const auto index = static_cast<uint32_t>(nodes.size());
  CsgNode node;
  node.operation = operation;
  node.left_child = left;
  node.right_child = right;
  node.smoothing = smoothing;
  node.material_id = material_id;
  nodes.push_back(node);
  return index;
}

bool SdfScene::in_bounds(Vec3f p) const {
  if (!bounds) return true;
  // The test is a negated conjunction so that a NaN coordinate or bound fails it.
  for (int axis = 0; axis < 3; ++axis)
    if (!(bounds->min[axis] <= p[axis] && p[axis] <= bounds->max[axis])) return false;
  return true;
}

SdfPrimitive make_sphere(Vec3f center, float radius, uint32_t material_id) {
  return record(kSphere, material_id, center, radius);
}

SdfPrimitive make_box(Vec3f center, Vec3f extents, uint32_t material_id) {
  return record(kBox, material_id, center, 0.0f, extents);
}

SdfPrimitive make_cylinder(Vec3f center, float radius, float height, uint32_t material_id) {
  // The full height goes to slot 4 through b.x, where cylinder() reads params[4].
  return record(kCylinder, material_id, center, radius, {height, 0.0f, 0.0f});
}

SdfPrimitive make_plane(Vec3f normal, float distance, uint32_t material_id) {
  return record(kPlane, material_id, unit_normal(normal), distance);
}

SdfPrimitive make_torus(Vec3f center, float major_radius, float minor_radius, uint32_t material_id) {
  return record(kTorus, material_id, center, major_radius, {minor_radius, 0.0f, 0.0f});
}

SdfPrimitive make_capsule(Vec3f point_a, Vec3f point_b, float radius, uint32_t material_id) {
  return record(kCapsule, material_id, point_a, radius, point_b);
}

}  // namespace mervane::sdf
