/*
 * Converts between Mat4 and float32 (4, 4) NumPy arrays, copying through at(m, r, c) in both
 * directions so that array element [r][c] is M(r, c).
 */
#include "py/camera/mat4_numpy.hpp"

#include "py/numpy.hpp"

namespace mervane::py {

PyObject* mat4_to_numpy(const Mat4& m) {
  float rows[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) rows[r * 4 + c] = at(m, r, c);
  return make_array<float>({4, 4}, rows);
}

Mat4 numpy_to_mat4(PyObject* o) {
  ArrayIn<float> a = read_array_nd<float>(o, 2);
  if (a.shape(0) != 4 || a.shape(1) != 4)
    raise_runtime_error("Expected (4,4) matrix, got shape [" + std::to_string(a.shape(0)) + ", " +
                        std::to_string(a.shape(1)) + "]");
  // The loop below reads 16 packed floats at d[r * 4 + c], a layout that holds only for a
  // C-contiguous array.
  if (!a.c_contiguous()) raise_runtime_error("Matrix must be C-contiguous");
  const float* d = a.data();
  Mat4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) at(m, r, c) = d[r * 4 + c];
  return m;
}

}  // namespace mervane::py
