#pragma once
// 4x4 single-precision matrices (four columns of four) and Vec3.
#include <array>
#include <string>

namespace mervane {

// Column-major: element (row r, column c) is m[c * 4 + r].
using Mat4 = std::array<float, 16>;

inline float& at(Mat4& m, int row, int col) { return m[col * 4 + row]; }
inline float at(const Mat4& m, int row, int col) { return m[col * 4 + row]; }

constexpr Mat4 mat4_identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// General inverse by the adjugate; no singularity test: a zero determinant
// gives infinities and NaN, which callers check where it matters.
Mat4 mat4_inverse(const Mat4& m);

struct Vec3 {
  float x = 0, y = 0, z = 0;

  // "Vec3(1.0, 0.5, -2.0)"; the alternate form puts each component on its own
  // line, indented by four blanks and followed by a comma.
  std::string display(bool alternate = false) const;
};

}  // namespace mervane
