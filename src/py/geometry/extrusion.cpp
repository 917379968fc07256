// geometry_extrude_polygon_py.
#include "geometry/extrude.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(geometry_extrude_polygon_py, "(polygon, height, cap_uv_scale=None)", "") {
  ArrayIn<float> polygon = read_array_nd<float>(a[0].object, 2, a[0].name);
  const float height = arg<float>(a[1]);
  // An omitted or None cap_uv_scale means 1.0.
  const float uv_scale = arg_or<std::optional<float>>(a[2], std::nullopt).value_or(1.0f);
  // Each row must be one (x, y) point of the ring; a failure from extrude_polygon comes back
  // through unwrap as a RuntimeError.
  if (polygon.shape(1) != 2) raise_value_error("polygon must have shape (N, 2)");
  const std::vector<Vec2f> ring = read_rows<Vec2f>(polygon);
  return mesh_to_dict(unwrap(geometry::extrude_polygon(ring, height, uv_scale)));
}

}  // namespace mervane::py
