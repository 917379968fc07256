#pragma once
// Reads a LAS or LAZ file into point-cloud instance records: thinned by a
// fixed stride to at most `max_points`, normalised and recentred on the
// origin. Prints the "[pointcloud] " progress lines as it goes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "viewer/pointcloud/state.hpp"

namespace mervane::viewer::pointcloud {

struct LoadedCloud {
  std::vector<PointInstance> points;  // recentred
  bool has_rgb = false;
  bool has_intensity = false;
  std::array<float, 3> bounds_min{};
  std::array<float, 3> bounds_max{};
};

// Every `stride`-th point, stride = n / max_points (integer) when the file
// has more than `max_points` points, else 1. Errors (without the
// "[pointcloud] Error: " prefix): "max_points must be at least 1", "Failed to
// open LAS/LAZ file: <reader text>", "point cloud too large for the device
// (N points)" when 48 x N exceeds `max_buffer_size`, "Error reading point:
// <reader text>" (also for a file that ends before a point the stride
// selects), "No points loaded".
Result<LoadedCloud, std::string> load_point_cloud(const std::string& path, uint64_t max_points,
                                                  uint64_t max_buffer_size);

// "(x, y, z)" with one fractional digit each.
std::string fixed_triple(const std::array<float, 3>& v);

}  // namespace mervane::viewer::pointcloud
