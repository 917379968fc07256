#pragma once
// A signed-distance scene: a primitive list and a CSG node list whose last
// node is the root, plus optional bounds that only in_bounds reads.
#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/vec.hpp"
#include "sdf/records.hpp"

namespace mervane::sdf {

struct Bounds {
  Vec3f min;
  Vec3f max;
};

struct SdfScene {
  std::vector<SdfPrimitive> primitives;
  std::vector<CsgNode> nodes;
  std::optional<Bounds> bounds;

  // Appends the primitive and a leaf node for it (carrying the primitive's
  // material id); returns the leaf's node index.
  uint32_t add_primitive(const SdfPrimitive& primitive);
  // Appends an operation node; child indices are stored unchecked. Returns
  // its index.
  uint32_t add_operation(uint32_t operation, uint32_t left, uint32_t right, float smoothing, uint32_t material_id);
  // True without bounds; else min <= p <= max on every axis (false for NaN).
  bool in_bounds(Vec3f p) const;
};

// Records of each kind; values are stored as given, except that the plane's
// normal is divided by its length (a zero normal stays zero) and every
// unused slot is 0.
SdfPrimitive make_sphere(Vec3f center, float radius, uint32_t material_id);
SdfPrimitive make_box(Vec3f center, Vec3f extents, uint32_t material_id);
SdfPrimitive make_cylinder(Vec3f center, float radius, float height, uint32_t material_id);
SdfPrimitive make_plane(Vec3f normal, float distance, uint32_t material_id);
SdfPrimitive make_torus(Vec3f center, float major_radius, float minor_radius, uint32_t material_id);
SdfPrimitive make_capsule(Vec3f point_a, Vec3f point_b, float radius, uint32_t material_id);

}  // namespace mervane::sdf
