// geometry_generate_primitive_py and grid_generate.
#include <cctype>

#include "geometry/grid.hpp"
#include "geometry/primitives.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// Only A to Z are changed, so the result does not depend on the locale and every other byte passes
// through unchanged.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// params[key] converted to T when present; conversion errors pass unchanged.
template <class T>
void read_param(PyObject* params, const char* key, T& out) {
  // A null from PyDict_GetItemWithError means either a missing key or a lookup error;
  // check_py_error throws only in the second case, and a missing key leaves out as it was.
  PyRef k = check(PyUnicode_FromString(key));
  PyObject* v = PyDict_GetItemWithError(params, k.get());
  if (!v) {
    check_py_error();
    return;
  }
  out = from_py<T>(v);
}

}  // namespace

MERVANE_FUNCTION(geometry_generate_primitive_py, "(kind, params=None)", "") {
  const std::string kind = ascii_lower(arg<std::string>(a[0]));
  // With params omitted, every PrimitiveParams field keeps its default.
  PyObject* params = a[1].given() ? a[1].object : nullptr;
  if (params) check_dict_arg(params, a[1].name);

  // The kind is parsed before any parameter is read, so an unknown kind fails with its lowercased
  // name, e.g. "Cube2" is reported as "cube2".
  const auto parsed = geometry::parse_primitive_kind(kind);
  if (!parsed) raise_value_error("unsupported primitive: " + kind);
  geometry::PrimitiveParams p;
  // Only these eight keys are read; any other key in the dict is ignored.
  if (params) {
    read_param(params, "resolution", p.resolution);
    read_param(params, "radial_segments", p.radial_segments);
    read_param(params, "rings", p.rings);
    read_param(params, "height_segments", p.height_segments);
    read_param(params, "tube_segments", p.tube_segments);
    read_param(params, "radius", p.radius);
    read_param(params, "tube_radius", p.tube_radius);
    read_param(params, "include_caps", p.include_caps);
  }
  return mesh_to_dict(unwrap(geometry::generate_primitive(*parsed, p)));
}

// spacing must be given, although the text signature shows a default.
MERVANE_FUNCTION_REQUIRED(grid_generate, "(nx, nz, spacing=(1.0,1.0), origin='center')", 3, "") {
  const auto nx = arg<uint32_t>(a[0]);
  const auto nz = arg<uint32_t>(a[1]);
  const auto spacing = arg<std::array<float, 2>>(a[2]);
  const std::string origin = arg_or<std::optional<std::string>>(a[3], std::nullopt).value_or("center");

  // A count below 2 raises RuntimeError rather than ValueError, like the other grid errors here.
  if (nx < 2 || nz < 2) raise_runtime_error("nx and nz must be >= 2");
  const std::string o = ascii_lower(origin);
  geometry::GridOrigin where;
  // Matching is case-insensitive on the ASCII letters, so "MIN", "Origin" and "mincorner" all
  // select MinCorner.
  if (o == "center") where = geometry::GridOrigin::Center;
  else if (o == "min" || o == "origin" || o == "mincorner") where = geometry::GridOrigin::MinCorner;
  else raise_runtime_error("origin must be 'center' or 'min'");

  auto grid = geometry::generate_grid(nx, nz, {spacing[0], spacing[1]}, where);
  if (!grid) raise_runtime_error(grid.error().message);
  PyRef positions = check(rows_to_array(grid->positions));
  PyRef uvs = check(rows_to_array(grid->uvs));
  // The indices go out as a flat 1-D uint32 array, while positions and uvs come from
  // rows_to_array.
  PyRef indices = check(make_array<uint32_t>({static_cast<npy_intp>(grid->indices.size())}, grid->indices.data()));
  // PyTuple_Pack takes its own references to the three arrays, so the PyRefs can release theirs
  // when the function returns.
  return PyTuple_Pack(3, positions.get(), uvs.get(), indices.get());
}

}  // namespace mervane::py
