// Native side of bench/bench_viewer_pointcloud.py: loads the LAS file at
// `path` as the viewer's LoadPointCloud does on the CPU (read, stride,
// records, intensity normalising, recentring), best of `rounds`, and prints
// "load_ms" and "points" after the loader's own lines.
//
//   mervane_pointcloud_bench cloud.las max_points [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "viewer/pointcloud/loader.hpp"

int main(int argc, char** argv) {
  namespace pc = mervane::viewer::pointcloud;
  if (argc < 3) {
    std::fprintf(stderr, "usage: mervane_pointcloud_bench cloud.las max_points [rounds]\n");
    return 2;
  }
  const uint64_t max_points = std::strtoull(argv[2], nullptr, 10);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  using clock = std::chrono::steady_clock;
  double best = 1e300;
  size_t points = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = clock::now();
    auto cloud = pc::load_point_cloud(argv[1], max_points, UINT64_MAX);
    const auto end = clock::now();
    if (!cloud) {
      std::fprintf(stderr, "%s\n", cloud.error().c_str());
      return 1;
    }
    points = cloud->points.size();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::printf("load_ms %.3f\npoints %zu\n", best, points);
  return 0;
}
