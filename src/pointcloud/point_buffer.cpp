/*
 * Checks flat position and color arrays into a PointBuffer, then packs each point into interleaved
 * float vertex data: either six floats or the viewer's twelve. Colors are scaled from bytes to
 * 0..1, and white is used when there are none. create checks both lengths before it moves the
 * vectors in. The fill functions then read point_count position triples and write into a span the
 * caller has already sized for that many points.
 */
#include "pointcloud/point_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::pointcloud {
namespace {

std::array<float, 3> color_of(const PointBuffer& b, size_t k) {
  // Without colors every point comes out white, (1, 1, 1).
  if (!b.colors) return {1.0f, 1.0f, 1.0f};
  // Colors are packed RGB bytes, so point k starts at byte 3k; bytes 255, 128, 0 give 1.0, about
  // 0.502 and 0.0.
  const uint8_t* c = b.colors->data() + 3 * k;
  return {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f};
}

}  // namespace

Result<PointBuffer, std::string> PointBuffer::create(std::vector<float> positions,
                                                     std::optional<std::vector<uint8_t>> colors) {
  // A length of 7 fails here, while a length of 6 gives two points.
  if (positions.size() % 3 != 0) return std::string("positions length must be a multiple of 3");
  // There is one color byte per position float, so 6 position floats need exactly 6 color bytes.
  if (colors && colors->size() != positions.size())
    return "colors length " + std::to_string(colors->size()) + " does not match point_count*3 = " +
           std::to_string(positions.size());
  PointBuffer b;
  b.point_count = positions.size() / 3;
  b.positions = std::move(positions);
  b.colors = std::move(colors);
  return b;
}

void fill_gpu_buffer(const PointBuffer& b, std::span<float> out) {
  const float* p = b.positions.data();
  for (size_t k = 0; k < b.point_count; ++k) {
    float* o = out.data() + kGpuFloatsPerPoint * k;
    const auto rgb = color_of(b, k);
    o[0] = p[3 * k];
    o[1] = p[3 * k + 1];
    o[2] = p[3 * k + 2];
    o[3] = rgb[0];
    o[4] = rgb[1];
    o[5] = rgb[2];
  }
}

void fill_viewer_gpu_buffer(const PointBuffer& b, const std::array<float, 3>& bounds_min,
                            const std::array<float, 3>& bounds_max, std::span<float> out) {
  // Elevation is y measured against the y range of the bounds. A range at or below 0.001,
  // including a negative one from swapped bounds and NaN, becomes 0.001 so the division stays
  // finite.
  float range = bounds_max[1] - bounds_min[1];
  if (!(range > 0.001f)) range = 0.001f;  // also NaN
  const float* p = b.positions.data();
  for (size_t k = 0; k < b.point_count; ++k) {
    float* o = out.data() + kViewerFloatsPerPoint * k;
    const float y = p[3 * k + 1];
    // With bounds y from 10 to 30, y = 25 gives (25 - 10) / 20 = 0.75, and y = 40 gives 1.5, which
    // the next line clamps to 1.
    float elevation = (y - bounds_min[1]) / range;
    // A NaN elevation stays NaN instead of going through min and max, which could turn it into a
    // bound.
    if (!std::isnan(elevation)) elevation = std::min(1.0f, std::max(0.0f, elevation));
    const auto rgb = color_of(b, k);
    o[0] = p[3 * k];
    o[1] = y;
    o[2] = p[3 * k + 2];
    o[3] = elevation;
    o[4] = rgb[0];
    o[5] = rgb[1];
    o[6] = rgb[2];
    // The intensity is fixed at 0.5 and the size at 1.0, and three zeros fill the instance out to
    // twelve floats.
    o[7] = 0.5f;
    o[8] = 1.0f;
    o[9] = o[10] = o[11] = 0.0f;
  }
}

std::string point_buffer_repr(const PointBuffer& b) {
  return "PointBuffer(point_count=" + std::to_string(b.point_count) + ", cpu_bytes=" + std::to_string(b.byte_size()) +
         ", gpu_bytes=" + std::to_string(b.gpu_byte_size()) + ")";
}

}  // namespace mervane::pointcloud
