/*
 * Streams points from a LAS/LAZ reader, keeps every stride-th one up to max_points, and turns each
 * into a 48-byte PointInstance. Each record holds a Y-up position, a normalised elevation, a 0-1
 * colour and the raw intensity. After the read, intensities are rescaled to 0..1 from the observed
 * minimum and maximum. Positions are then shifted so the kept points' bounding box is centred on
 * the origin. Progress and summary lines go to stderr and stdout as it runs, and errors come back
 * as text.
 */
#include "viewer/pointcloud/loader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pointcloud/las_reader.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer::pointcloud {

namespace {

// Records reserved before the first point is read; the array grows beyond.
constexpr uint64_t kInitialReserve = uint64_t{1} << 20;
constexpr uint64_t kProgressStep = 100000;

std::string fixed1(double v) { return fmt::fixed(v, 1); }

// "<open>a, b, c<close>". Appended to one string: GCC 12 reads `"[" + std::string`
// as an overlapping copy (-Wrestrict, a false positive).
std::string list3(const char* open, const std::array<std::string, 3>& items, const char* close) {
  std::string s = open;
  s.append(items[0]).append(", ").append(items[1]).append(", ").append(items[2]).append(close);
  return s;
}

std::string rgb_list(const std::array<float, 3>& rgb) {
  return list3("[", {fmt::short_f32(rgb[0]), fmt::short_f32(rgb[1]), fmt::short_f32(rgb[2])}, "]");
}

PointInstance make_record(const mervane::pointcloud::LasPoint& p, double minz, double maxz) {
  PointInstance r;
  // The file's Z becomes the second component, making elevation the up axis. The file's x and y
  // fill the first and third components.
  r.position = {static_cast<float>(p.x), static_cast<float>(p.z), static_cast<float>(p.y)};
  const double range = maxz - minz;
  // Elevation uses the header's Z range, not the kept points' own. A flat file (range 0) gives
  // every point 0.5, and clamping pins points outside the declared range to 0 or 1.
  r.elevation_norm = range > 0.0 ? static_cast<float>(std::clamp((p.z - minz) / range, 0.0, 1.0)) : 0.5f;
  if (p.rgb) {
    // 16-bit colour channels are scaled to 0..1. A point without colour keeps the record's white
    // default.
    for (int i = 0; i < 3; ++i) r.rgb[i] = static_cast<float>((*p.rgb)[i]) / 65535.0f;
  }
  r.intensity = static_cast<float>(p.intensity);
  return r;
}

}  // namespace

std::string fixed_triple(const std::array<float, 3>& v) {
  return list3("(", {fixed1(v[0]), fixed1(v[1]), fixed1(v[2])}, ")");
}

Result<LoadedCloud, std::string> load_point_cloud(const std::string& path, uint64_t max_points,
                                                  uint64_t max_buffer_size) {
  if (max_points == 0) return std::string("max_points must be at least 1");
  print_line(stderr, "[pointcloud] Opening file: " + path);
  auto opened = mervane::pointcloud::LasReader::open(path);
  if (!opened) return "Failed to open LAS/LAZ file: " + opened.error();
  mervane::pointcloud::LasReader& reader = *opened;
  const auto& header = reader.header();
  const uint64_t n = header.point_count;
  print_line(stderr, "[pointcloud] File has " + std::to_string(n) + " points");
  print_line(stderr, "[pointcloud] Bounds: X(" + fixed1(header.min[0]) + ", " + fixed1(header.max[0]) + ") Y(" +
                         fixed1(header.min[1]) + ", " + fixed1(header.max[1]) + ") Z(" + fixed1(header.min[2]) +
                         ", " + fixed1(header.max[2]) + ")");

  // For example, n = 1,000,000 with max_points = 300,000 gives stride 3 and count min(300,000,
  // 333,333) = 300,000. With n = 1,000 and max_points = 5,000, the stride is 1 and the count
  // 1,000.
  const uint64_t stride = max_points < n ? n / max_points : 1;
  const uint64_t count = std::min(max_points, n / stride);
  print_line(stderr, "[pointcloud] Loading " + std::to_string(count) + " points (stride " + std::to_string(stride) + ")");
  // The check divides the budget rather than multiplying the count, so count times 48 cannot
  // overflow.
  if (count > max_buffer_size / sizeof(PointInstance))
    return "point cloud too large for the device (" + std::to_string(count) + " points)";

  LoadedCloud cloud;
  // The reservation is capped so that a large header count does not allocate memory for points the
  // file may not hold.
  cloud.points.reserve(std::min(count, kInitialReserve));
  const double minz = header.min[2], maxz = header.max[2];
  // Both start inverted so the first kept point sets them. If no point is kept they stay at 65535
  // and 0, and that is what the range line prints.
  uint16_t lo = 65535, hi = 0;
  // Every record is read, skipped ones included, since the reader only moves forward. The loop
  // ends at the reader's end or once max_points are kept.
  for (uint64_t i = 0;; ++i) {
    auto next = reader.next();
    if (next && !*next) {
      // The reader stops where the file does: a point the stride still needs
      // beyond that is a point that cannot be read.
      const uint64_t wanted = stride > 1 ? (i + stride - 1) / stride * stride : i;
      // A wanted index below the header's count, with room still left, means the file holds fewer
      // points than it declares.
      if (wanted < n && cloud.points.size() < max_points)
        return "Error reading point: the file ends before point " + std::to_string(wanted) + " of the " +
               std::to_string(n) + " its header declares";
      break;
    }
    if (stride > 1 && i % stride != 0) continue;
    // The size check runs before the read-error check, so a failure after max_points are kept ends
    // the loop without an error.
    if (cloud.points.size() >= max_points) break;
    if (!next) return "Error reading point: " + next.error();
    const auto& point = **next;
    cloud.points.push_back(make_record(point, minz, maxz));
    if (point.rgb) cloud.has_rgb = true;
    lo = std::min(lo, point.intensity);
    hi = std::max(hi, point.intensity);
    if (cloud.points.size() % kProgressStep == 0)
      print_line(stderr, "[pointcloud] Loaded " + std::to_string(cloud.points.size()) + " points...");
  }

  auto& points = cloud.points;
  print_line(stdout, "[pointcloud] Loaded " + std::to_string(points.size()) + " points total");
  print_line(stdout, std::string("[pointcloud] Has RGB: ") + fmt::boolean(cloud.has_rgb));
  print_line(stdout, "[pointcloud] Intensity range: " + std::to_string(lo) + " - " + std::to_string(hi));
  if (!points.empty())
    print_line(stdout, "[pointcloud] Sample point - rgb: " + rgb_list(points[0].rgb) +
                           ", intensity: " + fmt::plain_f32(points[0].intensity));
  // For example, intensities spanning 100..300 map 100 to 0, 200 to 0.5 and 300 to 1.
  // has_intensity becomes true only when at least two values differ.
  if (hi != lo) {
    const float base = lo, span = static_cast<float>(hi) - static_cast<float>(lo);
    for (auto& p : points) p.intensity = (p.intensity - base) / span;
    print_line(stdout, "[pointcloud] Normalized intensity to 0-1 range");
    cloud.has_intensity = true;
  } else if (!points.empty()) {
    // When all values are equal, a single point included, every intensity becomes 0.5 and
    // has_intensity stays false.
    for (auto& p : points) p.intensity = 0.5f;
    print_line(stdout, "[pointcloud] All intensities same, using 0.5");
  }
  if (!points.empty())
    print_line(stdout, "[pointcloud] Final sample - rgb: " + rgb_list(points[0].rgb) +
                           ", intensity: " + fmt::fixed(points[0].intensity, 3) +
                           ", elev: " + fmt::fixed(points[0].elevation_norm, 3));
  print_line(stdout, std::string("[pointcloud] Data flags - has_rgb: ") + fmt::boolean(cloud.has_rgb) +
                         ", has_intensity: " + fmt::boolean(cloud.has_intensity));
  // This check comes after the summary lines so that they are printed even for an empty result.
  if (points.empty()) return std::string("No points loaded");

  // The box is taken over the kept points in their swapped (x, z, y) order, not from the header's
  // bounds.
  std::array<float, 3> mn, mx;
  mn.fill(std::numeric_limits<float>::infinity());
  mx.fill(-std::numeric_limits<float>::infinity());
  for (const auto& p : points)
    for (int a = 0; a < 3; ++a) {
      mn[a] = std::fmin(mn[a], p.position[a]);
      mx[a] = std::fmax(mx[a], p.position[a]);
    }
  std::array<float, 3> center, extent;
  for (int a = 0; a < 3; ++a) {
    center[a] = (mn[a] + mx[a]) / 2.0f;
    extent[a] = mx[a] - mn[a];
    // Bounds are stored relative to the centre, so each axis spans about minus to plus half its
    // extent.
    cloud.bounds_min[a] = mn[a] - center[a];
    cloud.bounds_max[a] = mx[a] - center[a];
  }
  // Recentring keeps float positions small near the origin, where the orbit camera in state.cpp
  // looks.
  for (auto& p : points)
    for (int a = 0; a < 3; ++a) p.position[a] -= center[a];
  print_line(stderr, "[pointcloud] Original center: " + fixed_triple(center));
  print_line(stderr, "[pointcloud] Extent: " + fixed_triple(extent));
  return cloud;
}

}  // namespace mervane::viewer::pointcloud
