#pragma once
// Scaling a mesh about a pivot, for the mesh scale and axis-flip functions.
#include "mesh/mesh_buffers.hpp"

namespace mervane {

// Scales positions by `s` about `pivot`, carries every stored normal along
// with the inverse transpose of diag(s) (renormalised; a normal without a
// finite positive reciprocal length becomes zero) and, when the scale
// mirrors the mesh (negative determinant), reverses the winding of every
// complete triangle. Returns whether the winding was reversed. Uvs and
// tangents are unchanged. Fails, leaving the mesh untouched, when a
// component or the determinant is below 1e-8 in magnitude (NaN passes).
GeometryResult<bool> scale_mesh(MeshBuffers& mesh, Vec3f s, Vec3f pivot);

}  // namespace mervane
