#pragma once
// The public header block of a LAS or LAZ file (versions 1.0 to 1.4), checked
// against the file's size before any number in it is used.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/error.hpp"

namespace mervane::pointcloud {

struct LasHeader {
  uint8_t version_major = 1;
  uint8_t version_minor = 2;
  uint16_t header_size = 0;
  uint32_t point_data_offset = 0;
  uint32_t vlr_count = 0;
  uint8_t point_format = 0;  // 0..10, compression bits removed
  bool compressed = false;   // LAZ: bit 7 (or 6) of the format byte
  uint16_t record_length = 0;
  uint64_t point_count = 0;  // the 64-bit count from 1.4 on, else the legacy one
  std::array<double, 3> scale{};
  std::array<double, 3> offset{};
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

// Bytes of the public header block that parse_las_header looks at.
constexpr size_t kLasHeaderMaxBytes = 375;

// Record bytes a point format needs (0 for an unknown format).
uint16_t las_point_format_size(uint8_t format);
// Byte offset of the 16-bit RGB triple in a record, absent without colour.
std::optional<uint16_t> las_rgb_offset(uint8_t format);

// Parses the header from the first bytes of a file (up to kLasHeaderMaxBytes)
// and the file's size. Errors: "not a LAS or LAZ file" or "LAS header is
// damaged: <what>".
Result<LasHeader, std::string> parse_las_header(std::span<const uint8_t> head, uint64_t file_size);

}  // namespace mervane::pointcloud
