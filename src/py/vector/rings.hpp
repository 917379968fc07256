#pragma once
// Reading (N, 2) float64 coordinate arrays into f32 rings, shared by the
// vector store and the polygon fill.
#include <string>

#include "py/numpy.hpp"
#include "util/error.hpp"
#include "vector/store.hpp"

namespace mervane::py {

// Messages of one array argument.
struct ArrayTexts {
  const char* contiguous;  // full text
  const char* shape;       // followed by "; got shape (r, c)"
  const char* vertex;      // "<vertex> i has non-finite coordinates: (x, y)"
};

// Exterior and hole arrays of a polygon.
inline constexpr ArrayTexts kPolygonTexts{
    "Polygon exterior array must be C-contiguous (row-major); use np.ascontiguousarray()",
    "Polygon exterior must have shape (N, 2)", "Polygon vertex"};

// C- or F-contiguous; a strided view is refused.
bool contiguous(PyArrayObject* a);

// "<head>; got shape (r, c)".
std::string shape_problem(const char* head, PyArrayObject* a);

// A contiguous (N, 2) float64 array whose values are finite as f32, as f32
// points; else the first problem's text.
Result<vector::Ring, std::string> read_ring(const ArrayIn<double>& in, const ArrayTexts& t);

}  // namespace mervane::py
