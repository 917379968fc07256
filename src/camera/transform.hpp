#pragma once
// Model transforms: elementary matrices, a T x R x S composite, an object
// look-at matrix and the normal matrix. Angles in degrees; rotations are
// right-handed. No function here checks for degenerate input: singular
// matrices and degenerate look-at vectors give non-finite elements.
#include "camera/matrix.hpp"
#include "core/mat4.hpp"

namespace mervane::camera {

Mat4 translation(float tx, float ty, float tz);
Mat4 rotation_x(float degrees);
Mat4 rotation_y(float degrees);
Mat4 rotation_z(float degrees);
Mat4 scaling(float sx, float sy, float sz);

// T x Rz x Ry x Rx x S: X rotation applied first, then Y, then Z.
Mat4 compose_trs(const Vec3& translation, const Vec3& rotation_degrees, const Vec3& scale);

// The object's local -Z axis points from `position` at `target`.
Mat4 look_at_transform(const Vec3& position, const Vec3& target, const Vec3& up);

// 4x4 matrix whose upper-left block is the inverse transpose of the model
// matrix's upper-left 3x3 block; last row and column (0, 0, 0, 1).
Mat4 normal_matrix(const Mat4& model);

}  // namespace mervane::camera
