/*
 * Turns (N, 2) float64 arrays into f32 rings and returns message text instead of raising, so each
 * caller picks its exception. read_ring checks layout, then column count, then each vertex in
 * order, and stops at the first problem.
 */
#include "py/vector/rings.hpp"

#include <cmath>

#include "util/format.hpp"

namespace mervane::py {

bool contiguous(PyArrayObject* a) { return PyArray_IS_C_CONTIGUOUS(a) || PyArray_IS_F_CONTIGUOUS(a); }

std::string shape_problem(const char* head, PyArrayObject* a) {
  return std::string(head) + "; got shape (" + std::to_string(PyArray_DIM(a, 0)) + ", " +
         std::to_string(PyArray_DIM(a, 1)) + ")";
}

Result<vector::Ring, std::string> read_ring(const ArrayIn<double>& in, const ArrayTexts& t) {
  if (!contiguous(in.array())) return std::string(t.contiguous);
  if (in.shape(1) != 2) return shape_problem(t.shape, in.array());
  vector::Ring ring;
  ring.reserve(static_cast<size_t>(in.shape(0)));
  for (npy_intp i = 0; i < in.shape(0); ++i) {
    // Coordinates are narrowed before the finiteness test, so a value such as 1e39, which is
    // finite as a double, becomes infinity and is refused.
    const vector::Vec2 p{static_cast<float>(in.at(i, 0)), static_cast<float>(in.at(i, 1))};
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      return std::string(t.vertex) + " " + std::to_string(i) + " has non-finite coordinates: (" +
             fmt::plain_f32(p[0]) + ", " + fmt::plain_f32(p[1]) + ")";
    ring.push_back(p);
  }
  return ring;
}

}  // namespace mervane::py
