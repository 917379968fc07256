#pragma once
// Checks of LAZ chunk framing made before the decompressor reads a chunk.
// A layered chunk (point formats 6 to 10) is its first point stored raw, a
// u32 point count and one u32 byte count per layer, then the layers; the
// decompressor allocates each layer by its count, so every chunk is checked
// to lie inside the compressed data before its points are asked for.
#include <cstdint>
#include <span>
#include <string>

#include "util/error.hpp"
#include "util/regular_file.hpp"

namespace mervane::pointcloud {

struct LazLayout {
  bool layered = false;
  uint32_t first_point_bytes = 0;  // raw first point of a layered chunk
  uint32_t layers = 0;             // layer byte counts per layered chunk
};

// Reads the item list of the "laszip encoded" record; the items must add up
// to the header's record length.
Result<LazLayout, std::string> parse_laszip_vlr(std::span<const uint8_t> vlr, uint16_t record_length);

class LazChunkWalker {
 public:
  // Chunks start at `begin` and end before `end` (the chunk table, else the
  // end of the file).
  LazChunkWalker(LazLayout layout, uint64_t begin, uint64_t end) : layout_(layout), next_(begin), end_(end) {}
  // Checks chunks until at least `points` points are covered or the data ends.
  Result<void, std::string> cover(const RegularFile& file, uint64_t points);

 private:
  LazLayout layout_;
  uint64_t next_;     // start of the first unchecked chunk
  uint64_t end_;
  uint64_t covered_ = 0;  // points in the checked chunks
};

}  // namespace mervane::pointcloud
