/*
 * Reads LAS or LAZ points in batches of about a megabyte. open checks the header and, for LAZ,
 * finds the laszip record, bounds the chunk table, checks the first chunk and opens the installed
 * decoder, then fixes available_. next serves points from batch_, calling refill when the batch is
 * used up, and decode turns each record into a point.
 */
#include "pointcloud/las_reader.hpp"

#include <algorithm>
#include <cstring>

#include "pointcloud/las_bytes.hpp"

namespace mervane::pointcloud {
namespace {

constexpr size_t kBatchBytes = 1 << 20;
// The fixed part of a variable length record. The code reads the record name at byte 2, the record
// id at 18 and the payload length at 20.
constexpr size_t kVlrHeaderBytes = 54;
constexpr uint16_t kLaszipRecordId = 22204;

// The payload of the "laszip encoded" VLR, every VLR checked to lie between
// the header and the point data.
Result<std::vector<uint8_t>, std::string> find_laszip_vlr(const RegularFile& file, const LasHeader& h) {
  uint64_t at = h.header_size;
  for (uint32_t i = 0; i < h.vlr_count; ++i) {
    uint8_t vh[kVlrHeaderBytes];
    if (at + kVlrHeaderBytes > h.point_data_offset)
      return damaged_header("variable length record " + std::to_string(i) + " runs into the point data");
    if (auto st = file.read_at(at, vh, sizeof vh); !st) return st.error().message;
    const uint16_t record_id = read_le<uint16_t>(vh + 18);
    const uint16_t length = read_le<uint16_t>(vh + 20);
    const uint64_t payload = at + kVlrHeaderBytes;
    if (payload + length > h.point_data_offset)
      return damaged_header("variable length record " + std::to_string(i) + " runs into the point data");
    // Both the 14-byte name and the record id must match. Any other record is stepped over by its
    // payload length.
    if (std::memcmp(vh + 2, "laszip encoded", 14) == 0 && record_id == kLaszipRecordId) {
      std::vector<uint8_t> data(length);
      if (auto st = file.read_at(payload, data.data(), length); !st) return st.error().message;
      return data;
    }
    at = payload + length;
  }
  return damaged_header("compressed points without the laszip record");
}

// The chunk table that the decompressor reads before any point: its entry
// count must fit the compressed data (each chunk takes at least one byte),
// so a damaged count never sizes a large allocation. Returns where the
// chunks end.
Result<uint64_t, std::string> check_laz_chunk_table(const RegularFile& file, const LasHeader& h) {
  // The first 8 bytes of the point data hold the chunk table offset, and the chunks begin after
  // them.
  const uint64_t data_start = uint64_t(h.point_data_offset) + 8;
  if (data_start > file.size()) return damaged_header("compressed point data is missing");
  int64_t table = 0;
  if (auto st = file.read_at(h.point_data_offset, &table, 8); !st) return st.error().message;
  if (table == -1 && file.size() >= data_start + 8) {
    // Written after the points: the real offset is the file's last 8 bytes.
    if (auto st = file.read_at(file.size() - 8, &table, 8); !st) return st.error().message;
  }
  // The decompressor falls into unbounded allocations on a table it cannot read.
  if (table < int64_t(data_start) || uint64_t(table) + 8 > file.size())
    return damaged_header("chunk table offset " + std::to_string(table) + " lies outside the compressed data");
  uint32_t version_and_count[2];
  if (auto st = file.read_at(uint64_t(table), version_and_count, 8); !st) return st.error().message;
  // The table starts with a version word, then the chunk count. Only the count is used.
  const uint64_t chunks = version_and_count[1];
  // For example, a table 100 bytes past data_start allows at most 101 chunks.
  if (chunks > uint64_t(table) - data_start + 1)
    return damaged_header("chunk table lists " + std::to_string(chunks) + " chunks in " +
                          std::to_string(uint64_t(table) - data_start) + " bytes of compressed points");
  return uint64_t(table);
}

}  // namespace

Result<LasReader, std::string> LasReader::open(const std::string& path, uint64_t limit) {
  auto file = RegularFile::open(path);
  if (!file) return file.error().message;
  uint8_t head[kLasHeaderMaxBytes];
  // A file shorter than the buffer yields a shorter span, which parse_las_header rejects.
  const size_t head_len = static_cast<size_t>(std::min<uint64_t>(file->size(), sizeof head));
  if (auto st = file->read_at(0, head, head_len); !st) return st.error().message;
  auto header = parse_las_header({head, head_len}, file->size());
  if (!header) return header.error();

  LasReader reader(std::move(file).value(), *header);
  const LasHeader& h = reader.header_;
  if (h.compressed) {
    auto vlr = find_laszip_vlr(reader.file_, h);
    if (!vlr) return vlr.error();
    auto chunks_end = check_laz_chunk_table(reader.file_, h);
    if (!chunks_end) return chunks_end.error();
    auto layout = parse_laszip_vlr(*vlr, h.record_length);
    if (!layout) return layout.error();
    reader.chunks_.emplace(*layout, uint64_t(h.point_data_offset) + 8, *chunks_end);
    // Checks only the first chunk, or none when the count is 0, before the decoder is opened.
    if (auto first = reader.chunks_->cover(reader.file_, std::min<uint64_t>(h.point_count, 1)); !first)
      return first.error();
    // The VLR payload is moved into the source, and vlr is not read after this.
    auto decoder = open_laz_decoder({reader.file_.fd(), h.point_data_offset, std::move(vlr).value(), h.record_length});
    if (!decoder) return decoder.error();
    reader.laz_ = std::move(decoder).value();
    // Only the limit caps the declared count here. The chunk checks and the decoder in refill end
    // the data early when it runs short.
    reader.available_ = std::min(h.point_count, limit);
  } else {
    // Records past the end of the file do not exist, whatever the count says.
    const uint64_t in_file = (reader.file_.size() - h.point_data_offset) / h.record_length;
    // The header checks make record_length non-zero and keep the offset at most the file size. For
    // example, 1000 bytes of 20-byte records give 50 points even when the header claims 80.
    reader.available_ = std::min({h.point_count, in_file, limit});
  }
  return reader;
}

Result<void, std::string> LasReader::refill() {
  // With 20-byte records a batch holds 52428 records, and a record longer than a batch still gives
  // 1.
  const size_t per_batch = std::max<size_t>(1, kBatchBytes / header_.record_length);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(available_ - read_, per_batch));
  batch_.resize(n * header_.record_length);
  if (laz_) {
    // Every chunk up to this batch's last point is checked before the decoder reads it.
    auto st = chunks_->cover(file_, read_ + n);
    if (st) st = laz_->decode(batch_.data(), n);
    if (!st) {
      available_ = read_;  // a failed chunk ends the data
      return st.error();
    }
  } else {
    // Uncompressed records lie back to back, so record read_ starts at offset + read_ * length.
    const uint64_t at = header_.point_data_offset + read_ * header_.record_length;
    if (auto st = file_.read_at(at, batch_.data(), batch_.size()); !st) return st.error().message;
  }
  // Reset only after a successful fill, so a failed plain read leaves batch_pos_ equal to
  // batch_len_ and the next call retries.
  batch_pos_ = 0;
  batch_len_ = n;
  return {};
}

LasPoint LasReader::decode(const uint8_t* rec) const {
  LasPoint p;
  // For example, a raw value of 12345 with scale 0.01 and offset 500 gives 623.45.
  p.x = read_le<int32_t>(rec) * header_.scale[0] + header_.offset[0];
  p.y = read_le<int32_t>(rec + 4) * header_.scale[1] + header_.offset[1];
  p.z = read_le<int32_t>(rec + 8) * header_.scale[2] + header_.offset[2];
  p.intensity = read_le<uint16_t>(rec + 12);
  if (auto at = las_rgb_offset(header_.point_format)) {
    const uint8_t* c = rec + *at;
    p.rgb = std::array<uint16_t, 3>{read_le<uint16_t>(c), read_le<uint16_t>(c + 2), read_le<uint16_t>(c + 4)};
  }
  return p;
}

Result<std::optional<LasPoint>, std::string> LasReader::next() {
  // This also covers a failed LAZ chunk, after which available_ equals read_.
  if (read_ >= available_) return std::optional<LasPoint>{};
  if (batch_pos_ == batch_len_)
    if (auto st = refill(); !st) return st.error();
  const LasPoint p = decode(batch_.data() + batch_pos_ * header_.record_length);
  ++batch_pos_;
  ++read_;
  return std::optional<LasPoint>{p};
}

}  // namespace mervane::pointcloud
