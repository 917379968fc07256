#pragma once
// Decompression of LAZ point records. The reader parses header and VLRs
// itself and asks the decoder installed here (the module installs one over
// the Python package lazrs) for the records of the point chunks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::pointcloud {

// What a decoder needs to find the compressed points of one file.
struct LazSource {
  int fd = -1;  // the file the reader checked; a decoder reads a duplicate of it
  uint64_t point_data_offset = 0;
  std::vector<uint8_t> laszip_vlr;  // payload of the "laszip encoded" record 22204
  uint16_t record_length = 0;
};

class LazDecoder {
 public:
  virtual ~LazDecoder() = default;
  // Decompresses the next `count` records into `out` (count * record_length bytes).
  virtual Result<void, std::string> decode(uint8_t* out, size_t count) = 0;
};

using LazDecoderFactory = Result<std::unique_ptr<LazDecoder>, std::string> (*)(const LazSource&);

// Installs the process's decoder (called once at module load); null removes it.
void set_laz_decoder_factory(LazDecoderFactory factory);
// A decoder for `source`; without an installed factory the error is
// "LAZ decompression needs the Python package lazrs".
Result<std::unique_ptr<LazDecoder>, std::string> open_laz_decoder(const LazSource& source);

}  // namespace mervane::pointcloud
