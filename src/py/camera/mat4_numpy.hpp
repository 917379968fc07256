#pragma once
// The Python forms of a 4x4 matrix, a C-contiguous float32 (4, 4) array whose
// element [r][c] is M(r, c), and of a vector, a tuple of three numbers.
#include "core/mat4.hpp"
#include "py/args.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

// A new float32 (4, 4) array.
PyObject* mat4_to_numpy(const Mat4& m);

// Reads a two-dimensional float32 array of shape (4, 4), C-contiguous.
// TypeError for anything else than a 2-D float32 array; RuntimeError
// "Expected (4,4) matrix, got shape [r, c]" or "Matrix must be C-contiguous".
Mat4 numpy_to_mat4(PyObject* o);

// A tuple of exactly three numbers, each narrowed to 32 bits; conversion
// errors name the argument.
inline Vec3 vec3_arg(Arg a) {
  const auto v = arg<std::array<float, 3>>(a);
  return {v[0], v[1], v[2]};
}

}  // namespace mervane::py
