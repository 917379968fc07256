/*
 * Whole-mesh edits on MeshBuffers: the NaN-tolerant bounding box feeds centring, flips go through
 * scale_mesh, and swaps edit coordinates directly. Both axis edits validate the axis before
 * touching the mesh.
 */
#include "mesh_edit/transform.hpp"

#include <utility>

#include "mesh/scale.hpp"

namespace mervane::mesh_edit {
namespace {

GeometryError axis_error() { return GeometryError::invalid("axis index must be 0 (x), 1 (y), or 2 (z)"); }

}  // namespace

std::optional<Bounds> mesh_bounds(const MeshBuffers& mesh) {
  if (mesh.positions.empty()) return std::nullopt;
  Bounds b{mesh.positions[0], mesh.positions[0]};
  for (const Vec3f& p : mesh.positions) {
    for (int c = 0; c < 3; ++c) {
      b.min[c] = min_ignore_nan(b.min[c], p[c]);
      b.max[c] = max_ignore_nan(b.max[c], p[c]);
    }
  }
  return b;
}

GeometryResult<Vec3f> center_mesh(MeshBuffers& mesh, Vec3f target) {
  const std::optional<Bounds> b = mesh_bounds(mesh);
  if (!b) return GeometryError::invalid("mesh has no positions to center");
  // The midpoint of the box: min (0,0,0) and max (2,4,6) give centre (1,2,3).
  const Vec3f centre = (b->min + b->max) * 0.5f;
  const Vec3f offset = target - centre;
  // A NaN component counts as a move.
  if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)
    for (Vec3f& p : mesh.positions) p += offset;
  return centre;
}

GeometryResult<bool> flip_axis(MeshBuffers& mesh, uint64_t axis) {
  if (axis >= 3) return axis_error();
  Vec3f scale{1, 1, 1};
  scale[static_cast<int>(axis)] = -1.0f;
  // A scale of -1 on one axis has determinant -1, so scale_mesh reverses the winding and the
  // normals keep pointing outward.
  auto flipped = scale_mesh(mesh, scale, Vec3f{});
  if (!flipped) return std::move(flipped).error();
  return true;
}

GeometryResult<bool> swap_axes(MeshBuffers& mesh, uint64_t axis_a, uint64_t axis_b) {
  if (axis_a >= 3 || axis_b >= 3) return axis_error();
  if (axis_a == axis_b) return false;
  const int a = static_cast<int>(axis_a), b = static_cast<int>(axis_b);
  // Exchanging two axes is a reflection, so the winding must flip to keep front faces
  // counter-clockwise; every stored normal is swapped, stale-length ones included.
  for (Vec3f& p : mesh.positions) std::swap(p[a], p[b]);
  for (Vec3f& n : mesh.normals) std::swap(n[a], n[b]);
  mesh.reverse_winding();
  return true;
}

}  // namespace mervane::mesh_edit
