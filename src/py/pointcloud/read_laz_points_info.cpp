// read_laz_points_info: point count, first coordinates and colour flag of a
// LAS or LAZ file.
#include <vector>

#include "pointcloud/las_reader.hpp"
#include "py/pointcloud/lazrs_decoder.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// The comma expression installs open_lazrs_decoder as the LAZ decoder factory during static
// initialisation, and yields true only so the constant has a value.
[[maybe_unused]] const bool lazrs_installed = (pointcloud::set_laz_decoder_factory(&open_lazrs_decoder), true);

constexpr uint64_t kInfoPoints = 3;

}  // namespace

MERVANE_FUNCTION(read_laz_points_info, "(path)",
                 "Read a LAZ/LAS file and return (point_count, first_3_coords, has_rgb).\n\n"
                 "`first_3_coords` contains up to 3 XYZ triples from the first points. "
                 "LAZ files are decompressed by the point-cloud reader.") {
  const std::string path = arg<std::string>(a[0]);
  // An open failure reaches Python as an I/O error, and a read failure below as a RuntimeError.
  auto reader = pointcloud::LasReader::open(path, kInfoPoints);
  if (!reader) raise_io_error(reader.error());
  std::vector<double> coords;
  bool has_rgb = false;
  while (true) {
    auto point = reader->next();
    if (!point) raise_runtime_error(point.error());
    // next() reports failure through its outer result and the end of the points through an empty
    // inner value, which stops the loop.
    if (!*point) break;
    const pointcloud::LasPoint& p = **point;
    // The layout is flat, so three points give nine doubles: x0, y0, z0, x1, and so on.
    coords.insert(coords.end(), {p.x, p.y, p.z});
    has_rgb = has_rgb || p.rgb.has_value();
  }
  // The count comes from the header, so it may exceed the number of triples returned.
  PyRef count = check(to_py(reader->header().point_count));
  PyRef list = check(to_py(coords));
  PyRef flag = check(to_py(has_rgb));
  return check(PyTuple_Pack(3, count.get(), list.get(), flag.get())).release();
}

}  // namespace mervane::py
