// Native side of bench/bench_dem.py: loads the DEM at `path` as the terrain
// viewer does on the CPU (decode, f32 conversion, height range, cleaning),
// best of `rounds`, and prints "load_ms", its decode share "decode_ms" and "range".
//
//   mervane_dem_bench dem.tif [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "viewer/terrain/dem/heights.hpp"
#include "viewer/terrain/dem/tiff_reader.hpp"

int main(int argc, char** argv) {
  namespace ts = mervane::viewer::terrain_scene;
  if (argc < 2) {
    std::fprintf(stderr, "usage: mervane_dem_bench dem.tif [rounds]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  double best = 1e300, best_decode = 1e300;
  ts::HeightRange range;
  for (int r = 0; r < rounds; ++r) {
    const auto start = clock::now();
    auto raster = ts::read_dem_tiff(argv[1], 16384);
    if (!raster) {
      std::fprintf(stderr, "%s\n", raster.error().c_str());
      return 1;
    }
    const auto decoded = clock::now();
    range = ts::measure_height_range(raster->heights);
    ts::clean_heights(raster->heights, range);
    const auto end = clock::now();
    if (ms(start, end) < best) {
      best = ms(start, end);
      best_decode = ms(start, decoded);
    }
  }
  std::printf("load_ms %.3f\ndecode_ms %.3f\nrange %.3f %.3f\n", best, best_decode, range.min, range.max);
  return 0;
}
