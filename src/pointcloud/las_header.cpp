/*
 * Validates and decodes the LAS public header block from its leading bytes. Each size and offset
 * is checked against the file size before anything relies on it. The header size required depends
 * on the minor version. The format byte splits into compression bits and a format number, whose
 * record size comes from a fixed table. The checks run in a fixed order, so the first one that
 * fails names the problem.
 */
#include "pointcloud/las_header.hpp"

#include <cstring>

#include "pointcloud/las_bytes.hpp"

namespace mervane::pointcloud {
namespace {

// Header bytes each version's fields reach.
uint16_t version_header_size(uint8_t minor) { return minor >= 4 ? 375 : minor == 3 ? 235 : 227; }

}  // namespace

uint16_t las_point_format_size(uint8_t format) {
  // Indexed by point formats 0 to 10. Any other format gets 0, which parse_las_header reports as
  // unsupported.
  static constexpr uint16_t kSizes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  return format < std::size(kSizes) ? kSizes[format] : 0;
}

// Only formats 2, 3, 5, 7, 8 and 10 have an offset. Every other format, such as 0, 1, 4, 6 and 9,
// gives none, and decode then leaves rgb empty.
std::optional<uint16_t> las_rgb_offset(uint8_t format) {
  switch (format) {
    case 2: return 20;
    case 3:
    case 5: return 28;
    case 7:
    case 8:
    case 10: return 30;
    default: return std::nullopt;
  }
}

Result<LasHeader, std::string> parse_las_header(std::span<const uint8_t> head, uint64_t file_size) {
  if (head.size() < 4 || std::memcmp(head.data(), "LASF", 4) != 0) return std::string("not a LAS or LAZ file");
  // 227 bytes is the smallest header any version needs, and every field read before the
  // version-specific count ends within byte 226.
  if (head.size() < 227)
    return damaged_header("the file ends inside the header (" + std::to_string(file_size) + " bytes)");
  LasHeader h;
  h.version_major = head[24];
  h.version_minor = head[25];
  if (h.version_major != 1)
    return damaged_header("version " + std::to_string(h.version_major) + "." + std::to_string(h.version_minor) +
                          " is not supported");
  h.header_size = read_le<uint16_t>(head.data() + 94);
  h.point_data_offset = read_le<uint32_t>(head.data() + 96);
  h.vlr_count = read_le<uint32_t>(head.data() + 100);
  const uint8_t format_byte = head[104];
  h.record_length = read_le<uint16_t>(head.data() + 105);

  // Minor 3 needs 235, minor 4 or later needs 375, and anything lower needs 227. The 1.4 count
  // read at byte 247 lies inside 375.
  const uint16_t needed = version_header_size(h.version_minor);
  if (h.header_size < needed)
    return damaged_header("header size " + std::to_string(h.header_size) + " is smaller than version 1." +
                          std::to_string(h.version_minor) + " needs (" + std::to_string(needed) + ")");
  // The head.size() test covers a caller that passed fewer bytes than this version's header, since
  // the 1.4 count is read from head.
  if (h.header_size > file_size || head.size() < needed)
    return damaged_header("header size " + std::to_string(h.header_size) + " is beyond the end of the file (" +
                          std::to_string(file_size) + " bytes)");
  if (h.point_data_offset > file_size)
    return damaged_header("point data offset " + std::to_string(h.point_data_offset) +
                          " is beyond the end of the file (" +
                          std::to_string(file_size) + " bytes)");
  // A header of 227 bytes with a point data offset of 200 fails here.
  if (h.point_data_offset < h.header_size)
    return damaged_header("point data offset " + std::to_string(h.point_data_offset) + " lies inside the header (" +
                          std::to_string(h.header_size) + " bytes)");

  // Either of the top two bits marks LAZ, and the low six bits give the format. For example, byte
  // 0x83 gives compressed format 3.
  h.compressed = (format_byte & 0xC0) != 0;
  h.point_format = format_byte & 0x3F;
  const uint16_t base = las_point_format_size(h.point_format);
  if (base == 0) return damaged_header("point format " + std::to_string(h.point_format) + " is not supported");
  // Records may carry extra bytes, so only a length shorter than the format's size fails.
  if (h.record_length < base)
    return damaged_header("record length " + std::to_string(h.record_length) + " is shorter than point format " +
                          std::to_string(h.point_format) + " needs (" + std::to_string(base) + ")");
  if (h.record_length > file_size)
    return damaged_header("record length " + std::to_string(h.record_length) + " is beyond the end of the file (" +
                          std::to_string(file_size) + " bytes)");

  h.point_count = read_le<uint32_t>(head.data() + 107);
  if (h.version_minor >= 4) {
    const uint64_t count64 = read_le<uint64_t>(head.data() + 247);
    // The 64-bit count replaces the legacy one whenever it is non-zero, and for formats 6 and up
    // even when it is zero.
    if (count64 != 0 || h.point_format >= 6) h.point_count = count64;
  }
  // Max and min alternate per axis, 8 bytes apart, with axes 16 apart: max x at 179, min x at 187,
  // max y at 195.
  for (int i = 0; i < 3; ++i) {
    h.scale[i] = read_le<double>(head.data() + 131 + 8 * i);
    h.offset[i] = read_le<double>(head.data() + 155 + 8 * i);
    h.max[i] = read_le<double>(head.data() + 179 + 16 * i);
    h.min[i] = read_le<double>(head.data() + 187 + 16 * i);
  }
  return h;
}

}  // namespace mervane::pointcloud
