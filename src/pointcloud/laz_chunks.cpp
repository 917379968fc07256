/*
 * Reads the laszip record's item list and walks layered LAZ chunks ahead of the decoder.
 * parse_laszip_vlr checks that the items add up to the record length and, for the layered
 * compressor, counts the byte counts in each chunk header. LazChunkWalker::cover resumes where it
 * last stopped, so calls with growing point counts check each chunk once.
 */
#include "pointcloud/laz_chunks.hpp"

#include <cstring>

#include "pointcloud/las_bytes.hpp"
#include <vector>

namespace mervane::pointcloud {
namespace {

// Compressor value of the layered chunked scheme. Any other value leaves the layout unlayered, and
// cover then does nothing.
constexpr uint16_t kLayeredChunked = 3;
// The item count is at byte 32, and 6-byte item entries start here, with the type at +0 and the
// size at +2.
constexpr size_t kItemsAt = 34;

}  // namespace

Result<LazLayout, std::string> parse_laszip_vlr(std::span<const uint8_t> vlr, uint16_t record_length) {
  if (vlr.size() < kItemsAt) return damaged_header("laszip record of " + std::to_string(vlr.size()) + " bytes");
  const uint16_t compressor = read_le<uint16_t>(vlr.data());
  const uint16_t items = read_le<uint16_t>(vlr.data() + 32);
  if (items == 0) return damaged_header("laszip record lists no items");
  // For example, 3 items need 34 + 18 = 52 bytes.
  if (kItemsAt + 6 * size_t(items) > vlr.size())
    return damaged_header("laszip record lists " + std::to_string(items) + " items in " + std::to_string(vlr.size()) +
                          " bytes");
  // The decompressor fills records of the items' total size: any other
  // record length would misplace every point after the first.
  uint32_t point_bytes = 0;
  // The u32 sum cannot overflow, because 65535 items of at most 65535 bytes stay below 2^32.
  for (uint16_t i = 0; i < items; ++i) point_bytes += read_le<uint16_t>(vlr.data() + kItemsAt + 6 * i + 2);
  if (point_bytes != record_length)
    return damaged_header("record length " + std::to_string(record_length) + " does not match the laszip record's " +
                          std::to_string(point_bytes) + " bytes per point");
  LazLayout layout;
  layout.layered = compressor == kLayeredChunked;
  if (!layout.layered) return layout;
  // A layered chunk starts with one raw point of the full record length.
  layout.first_point_bytes = point_bytes;
  for (uint16_t i = 0; i < items; ++i) {
    const uint8_t* item = vlr.data() + kItemsAt + 6 * i;
    const uint16_t type = read_le<uint16_t>(item), size = read_le<uint16_t>(item + 2);
    // Each item adds the number of layer byte counts it writes to a chunk header. Extra bytes add
    // one per byte of their size.
    switch (type) {
      case 10: layout.layers += 9; break;     // point 14
      case 11: layout.layers += 1; break;     // RGB 14
      case 12: layout.layers += 2; break;     // RGB and NIR 14
      case 13: layout.layers += 1; break;     // wave packet 14
      case 14: layout.layers += size; break;  // extra bytes, one layer each
      default: return damaged_header("laszip item type " + std::to_string(type) + " in a layered file");
    }
  }
  return layout;
}

Result<void, std::string> LazChunkWalker::cover(const RegularFile& file, uint64_t points) {
  if (!layout_.layered) return {};
  // The raw first point, the u32 point count and one u32 per layer. For example, 30-byte points
  // and 9 layers give 30 + 4 + 36 = 70.
  const uint64_t header = uint64_t(layout_.first_point_bytes) + 4 + 4 * uint64_t(layout_.layers);
  std::vector<uint32_t> counts(1 + layout_.layers);
  // Reaching end_ before enough points are covered is not an error here.
  while (covered_ < points && next_ < end_) {
    // Compared against end_ - next_, which cannot underflow since next_ never passes end_.
    if (header > end_ - next_) return std::string("LAZ data is damaged: a chunk header runs past the data");
    if (auto st = file.read_at(next_ + layout_.first_point_bytes, counts.data(), 4 * counts.size()); !st)
      return st.error().message;
    uint64_t bytes = header;
    for (size_t i = 1; i < counts.size(); ++i) bytes += counts[i];
    // A chunk with no points, or whose layers reach past end_, is rejected before the decoder
    // sizes anything by its counts.
    if (counts[0] == 0 || bytes > end_ - next_)
      return "LAZ data is damaged: a chunk of " + std::to_string(counts[0]) + " points needs " + std::to_string(bytes) +
             " bytes, " + std::to_string(end_ - next_) + " remain";
    covered_ += counts[0];
    next_ += bytes;
  }
  return {};
}

}  // namespace mervane::pointcloud
