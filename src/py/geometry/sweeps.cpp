// geometry_generate_thick_polyline_py, geometry_generate_ribbon_py,
// geometry_generate_tube_py.
#include <cmath>

#include "geometry/sweep.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// read_array_nd has already required two dimensions, so this only rejects rows that are not 3
// wide, for example shape (N, 2); each row then becomes one Vec3f.
std::vector<Vec3f> path_points(const ArrayIn<float>& path) {
  if (path.shape(1) != 3) raise_value_error("path must have shape (N, 3)");
  return read_rows<Vec3f>(path);
}

}  // namespace

MERVANE_FUNCTION(geometry_generate_thick_polyline_py,
                 "(path, width_world, depth_offset=None, join_style=None, miter_limit=None)",
                 "Python binding for thick polyline generation.") {
  ArrayIn<float> path = read_array_nd<float>(a[0].object, 2, a[0].name);
  const float width = arg<float>(a[1]);
  // A missing or None depth_offset becomes 0, which later skips the z shift entirely.
  const float depth = arg_or<std::optional<float>>(a[2], std::nullopt).value_or(0.0f);
  const std::string join = arg_or<std::optional<std::string>>(a[3], std::nullopt).value_or("miter");
  const float limit = arg_or<std::optional<float>>(a[4], std::nullopt).value_or(4.0f);

  // Checked before the width, so a path with the wrong shape reports its shape error even when the
  // width is also bad.
  if (path.shape(1) != 3) raise_value_error("path must have shape (N, 3)");
  // Written as a negated conjunction so that NaN, infinities, zero and negatives all fail, since
  // every comparison with NaN is false.
  if (!(std::isfinite(width) && width > 0.0f)) raise_value_error("width_world must be positive finite");
  const std::vector<Vec3f> points = path_points(path);
  raise_if(geometry::check_ribbon_size(points.size()));
  // The same width is passed as both start and end width, so the ribbon keeps a constant width
  // along the path.
  MeshBuffers m = geometry::generate_ribbon(points, width, width, join, limit);
  if (depth != 0.0f)  // NaN too
    for (Vec3f& p : m.positions) p.z += depth;
  return mesh_to_dict(m);
}

MERVANE_FUNCTION(geometry_generate_ribbon_py,
                 "(path, width_start, width_end, join_style=None, miter_limit=None, join_styles=None)", "") {
  ArrayIn<float> path = read_array_nd<float>(a[0].object, 2, a[0].name);
  const float w0 = arg<float>(a[1]);
  const float w1 = arg<float>(a[2]);
  const std::string join = arg_or<std::optional<std::string>>(a[3], std::nullopt).value_or("miter");
  const float limit = arg_or<std::optional<float>>(a[4], std::nullopt).value_or(4.0f);
  std::vector<uint8_t> codes;
  // join_styles is read only when given; otherwise an empty code vector goes to generate_ribbon.
  if (a[5].given()) {
    ArrayIn<uint8_t> styles = read_array_nd<uint8_t>(a[5].object, 1, a[5].name);
    codes = styles.to_vector();  // any layout, copied element by element
  }

  const std::vector<Vec3f> points = path_points(path);
  // The point count is checked before generation, so a path that is too large raises before any
  // mesh is built.
  raise_if(geometry::check_ribbon_size(points.size()));
  return mesh_to_dict(geometry::generate_ribbon(points, w0, w1, join, limit, codes));
}

MERVANE_FUNCTION(geometry_generate_tube_py, "(path, radius_start, radius_end, radial_segments, cap_ends)", "") {
  ArrayIn<float> path = read_array_nd<float>(a[0].object, 2, a[0].name);
  const float r0 = arg<float>(a[1]);
  const float r1 = arg<float>(a[2]);
  const auto segments = arg<uint32_t>(a[3]);
  const bool caps = arg<bool>(a[4]);

  const std::vector<Vec3f> points = path_points(path);
  // Point count, both radii, segment count and caps are all validated before generate_tube runs.
  raise_if(geometry::check_tube(points.size(), r0, r1, segments, caps));
  return mesh_to_dict(geometry::generate_tube(points, r0, r1, segments, caps));
}

}  // namespace mervane::py
