#pragma once
// The LAS and LAZ point reader: the header, then the points in file order,
// never more than the header declares and never past the end of the file.
//
//   auto r = LasReader::open(path);          // error text for IOError
//   r->header().point_count;
//   while (true) {
//     auto p = r->next();                    // error text for a failed read
//     if (!p) ...; if (!*p) break;           // the data ended
//     (*p)->x ...
//   }
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pointcloud/las_header.hpp"
#include "pointcloud/laz_chunks.hpp"
#include "pointcloud/laz_decoder.hpp"
#include "util/regular_file.hpp"

namespace mervane::pointcloud {

struct LasPoint {
  double x = 0, y = 0, z = 0;  // scaled and offset
  uint16_t intensity = 0;
  std::optional<std::array<uint16_t, 3>> rgb;
};

class LasReader {
 public:
  // Opens a LAS or LAZ file (told apart by the format byte). Errors: the
  // system's text, "not a LAS or LAZ file", "LAS header is damaged: <what>",
  // and for LAZ the decoder's errors. At most `limit` points are read, and
  // no more than those are decompressed.
  static Result<LasReader, std::string> open(const std::string& path, uint64_t limit = UINT64_MAX);

  const LasHeader& header() const { return header_; }
  // The next point; nullopt once the declared count was read or the data ended.
  Result<std::optional<LasPoint>, std::string> next();

 private:
  LasReader(RegularFile file, LasHeader header) : file_(std::move(file)), header_(header) {}
  Result<void, std::string> refill();
  LasPoint decode(const uint8_t* record) const;

  RegularFile file_;
  LasHeader header_;
  std::unique_ptr<LazDecoder> laz_;
  std::optional<LazChunkWalker> chunks_;
  uint64_t available_ = 0;  // records the reader will hand out in all
  uint64_t read_ = 0;       // records handed out so far
  std::vector<uint8_t> batch_;
  size_t batch_pos_ = 0;    // next record in batch_
  size_t batch_len_ = 0;    // records in batch_
};

}  // namespace mervane::pointcloud
