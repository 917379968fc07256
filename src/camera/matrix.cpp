/*
 * Column-major Mat4 product and vector length helpers for the camera code. Element (row r, column
 * c) sits at index c * 4 + r.
 */
#include "camera/matrix.hpp"

#include <cmath>

namespace mervane::camera {

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  // Every element of out is written exactly once, so it needs no zero initialisation.
  Mat4 out;
  for (int j = 0; j < 4; ++j) {
    const float* bj = &b[j * 4];
    for (int r = 0; r < 4; ++r) {
      float v = a[0 * 4 + r] * bj[0];
      v += a[1 * 4 + r] * bj[1];
      v += a[2 * 4 + r] * bj[2];
      v += a[3 * 4 + r] * bj[3];
      out[j * 4 + r] = v;
    }
  }
  return out;
}

float vlength(const Vec3& a) { return std::sqrt(vdot(a, a)); }

// A zero vector gives NaN components (0/0).
Vec3 vnormalize(const Vec3& a) { return vdiv(a, vlength(a)); }

}  // namespace mervane::camera
