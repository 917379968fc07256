/*
 * Builds model-space matrices, column-major. compose_trs multiplies unit quaternions for the three
 * axis rotations, converts the product to a 3x3 rotation and scales its columns, instead of
 * multiplying three matrices. look_at_transform is the rigid inverse of the camera view matrix for
 * the same arguments. normal_matrix inverts the upper 3x3 block through cofactors.
 */
#include "camera/transform.hpp"

#include <cmath>

namespace mervane::camera {
namespace {

struct Quat {
  float x, y, z, w;
};

// Hamilton product. As rotations, a * b applies b first, then a.
Quat mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotation by `degrees` about the unit axis (ax, ay, az).
Quat axis_angle(float ax, float ay, float az, float degrees) {
  // A unit quaternion for angle θ stores sin(θ/2) and cos(θ/2); 180 degrees about Z gives about
  // (0, 0, 1, 0).
  const float half = degrees * kDegToRad * 0.5f;
  const float s = std::sin(half);
  return {ax * s, ay * s, az * s, std::cos(half)};
}

}  // namespace

Mat4 translation(float tx, float ty, float tz) {
  Mat4 m = mat4_identity();
  at(m, 0, 3) = tx;
  at(m, 1, 3) = ty;
  at(m, 2, 3) = tz;
  return m;
}

Mat4 rotation_x(float degrees) {
  const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  Mat4 m = mat4_identity();
  // Right-handed: 90 degrees makes column 1 equal to (0, 0, 1), so +Y maps to +Z.
  at(m, 1, 1) = c, at(m, 1, 2) = -s;
  at(m, 2, 1) = s, at(m, 2, 2) = c;
  return m;
}

Mat4 rotation_y(float degrees) {
  const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  Mat4 m = mat4_identity();
  at(m, 0, 0) = c, at(m, 0, 2) = s;
  at(m, 2, 0) = -s, at(m, 2, 2) = c;
  return m;
}

Mat4 rotation_z(float degrees) {
  const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  Mat4 m = mat4_identity();
  at(m, 0, 0) = c, at(m, 0, 1) = -s;
  at(m, 1, 0) = s, at(m, 1, 1) = c;
  return m;
}

Mat4 scaling(float sx, float sy, float sz) {
  Mat4 m = mat4_identity();
  at(m, 0, 0) = sx, at(m, 1, 1) = sy, at(m, 2, 2) = sz;
  return m;
}

Mat4 compose_trs(const Vec3& t, const Vec3& r, const Vec3& s) {
  // The product order Rz * Ry * Rx makes Rx act on a vector first.
  const Quat q = mul(mul(axis_angle(0, 0, 1, r.z), axis_angle(0, 1, 0, r.y)), axis_angle(1, 0, 0, r.x));
  // The doubled components give the 2xy, 2wz, ... terms of the quaternion-to-matrix formula
  // without separate factors of two.
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
  const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  const float col0[3] = {1.0f - (yy + zz), xy + wz, xz - wy};
  const float col1[3] = {xy - wz, 1.0f - (xx + zz), yz + wx};
  const float col2[3] = {xz + wy, yz - wx, 1.0f - (xx + yy)};
  Mat4 m{};
  for (int i = 0; i < 3; ++i) {
    // Scaling column i by the i-th scale component is the same as R x S.
    m[0 * 4 + i] = col0[i] * s.x;
    m[1 * 4 + i] = col1[i] * s.y;
    m[2 * 4 + i] = col2[i] * s.z;
  }
  // Indices 12..14 are column 3, the translation. Row 3 stays 0, 0, 0, 1 from the zero-initialised
  // m{} and m[15].
  m[12] = t.x, m[13] = t.y, m[14] = t.z, m[15] = 1.0f;
  return m;
}

Mat4 look_at_transform(const Vec3& position, const Vec3& target, const Vec3& up) {
  // The columns are right, up, -forward and position, so the object's -Z points at target. This is
  // the inverse of view_matrix_look_at called with the same arguments.
  const Vec3 f = vnormalize(vsub(target, position));
  const Vec3 r = vnormalize(vcross(f, up));
  const Vec3 u = vcross(r, f);
  return {r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, -f.x, -f.y, -f.z, 0, position.x, position.y, position.z, 1};
}

Mat4 normal_matrix(const Mat4& model) {
  auto a = [&](int r, int c) { return at(model, r, c); };
  // Cofactors of the 3x3 block; (A^-1)^T = cofactor(A) / det(A).
  float cof[3][3];
  for (int r = 0; r < 3; ++r) {
    const int r0 = (r + 1) % 3, r1 = (r + 2) % 3;
    for (int c = 0; c < 3; ++c) {
      const int c0 = (c + 1) % 3, c1 = (c + 2) % 3;
      // Cyclic index order carries the (-1)^(r+c) sign.
      cof[r][c] = a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
    }
  }
  // The determinant is the expansion along row 0 using the cofactors just computed.
  const float det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
  const float inv = 1.0f / det;
  Mat4 m = mat4_identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) at(m, r, c) = cof[r][c] * inv;
  return m;
}

}  // namespace mervane::camera
