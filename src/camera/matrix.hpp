#pragma once
// Matrix and vector arithmetic shared by the camera and transform functions.
#include "core/mat4.hpp"

namespace mervane::camera {

// Degrees to radians, the single-precision factor of every angle here.
inline constexpr float kDegToRad = 0.017453292f;

// a x b: column j is a.col0 * b(0, j) + a.col1 * b(1, j) + a.col2 * b(2, j)
// + a.col3 * b(3, j), accumulated in that order.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// Named rather than operators so they never collide with other areas' helpers.
inline Vec3 vadd(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 vsub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 vscale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 vdiv(const Vec3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float vdot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 vcross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float vlength(const Vec3& a);
// a / |a| with a plain division (no zero test).
Vec3 vnormalize(const Vec3& a);

}  // namespace mervane::camera
