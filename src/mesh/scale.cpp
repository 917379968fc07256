/*
 * Scales a mesh about a pivot after rejecting near-zero factors, moving normals by the inverse
 * transpose and reversing the winding for mirroring scales.
 */
#include "mesh/scale.hpp"

#include <cmath>

namespace mervane {

GeometryResult<bool> scale_mesh(MeshBuffers& mesh, Vec3f s, Vec3f pivot) {
  constexpr float kTiny = 1e-8f;
  if (std::fabs(s.x) < kTiny || std::fabs(s.y) < kTiny || std::fabs(s.z) < kTiny)
    return GeometryError::invalid("scale components must be non-zero for mesh scaling");
  const float det = s.x * s.y * s.z;
  // The component check alone lets (1e-3, 1e-3, 1e-3) through, but its determinant of 1e-9 fails
  // here.
  if (std::fabs(det) < kTiny)
    return GeometryError::invalid("transform matrix must be non-singular for mesh operations");

  const bool moved = pivot.x != 0.0f || pivot.y != 0.0f || pivot.z != 0.0f;
  for (Vec3f& p : mesh.positions) {
    Vec3f q = moved ? p - pivot : p;
    q = {q.x * s.x, q.y * s.y, q.z * s.z};
    p = moved ? q + pivot : q;
  }
  // Inverse transpose of diag(s): the cofactors over the determinant.
  const Vec3f inv{s.y * s.z / det, s.x * s.z / det, s.x * s.y / det};
  for (Vec3f& n : mesh.normals) n = safe_normalize(Vec3f{n.x * inv.x, n.y * inv.y, n.z * inv.z});

  // Mirroring flips every face normal (p1 - p0) x (p2 - p0); swapping two indices per triangle
  // turns them back outward.
  if (det < 0.0f) {
    mesh.reverse_winding();
    return true;
  }
  return false;
}

}  // namespace mervane
