#pragma once
// A point cloud as flat f32 positions with optional u8 RGB, packed into
// interleaved f32 vertex data: six floats per point [x, y, z, r, g, b], or
// the viewer's twelve-float point instance [x, y, z, elevation_norm, r, g, b,
// intensity 0.5, size 1.0, 0, 0, 0].
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::pointcloud {

struct PointBuffer {
  std::vector<float> positions;
  std::optional<std::vector<uint8_t>> colors;
  uint64_t point_count = 0;

  // ValueError texts: "positions length must be a multiple of 3", then
  // "colors length {} does not match point_count*3 = {}".
  static Result<PointBuffer, std::string> create(std::vector<float> positions,
                                                 std::optional<std::vector<uint8_t>> colors);

  uint64_t byte_size() const { return 4 * positions.size() + (colors ? colors->size() : 0); }
  uint64_t gpu_byte_size() const { return 24 * point_count; }
};

constexpr size_t kGpuFloatsPerPoint = 6;
constexpr size_t kViewerFloatsPerPoint = 12;

// `out` holds kGpuFloatsPerPoint * point_count floats.
void fill_gpu_buffer(const PointBuffer& b, std::span<float> out);
// `out` holds kViewerFloatsPerPoint * point_count floats; only the y
// components of the bounds take part (elevation is the up axis).
void fill_viewer_gpu_buffer(const PointBuffer& b, const std::array<float, 3>& bounds_min,
                            const std::array<float, 3>& bounds_max, std::span<float> out);

std::string point_buffer_repr(const PointBuffer& b);

}  // namespace mervane::pointcloud
