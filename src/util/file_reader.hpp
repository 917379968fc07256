#pragma once
// A buffered reader over one regular file (opened as an InputFile), for
// binary and line-based formats. It knows how many bytes remain, so readers
// can check declared lengths against the file before allocating.
//
//   auto r = FileReader::open(path);            // IoError as from InputFile::open
//   std::string line;
//   auto n = r->read_line(line, 4096);          // bytes read, 0 at the end
//   auto t = r->read_text_line(line, 4096);     // the same, refusing lines that are not UTF-8
//   if (r->remaining() < len) ... short file ...
//   if (auto st = r->read_exact(buf, len); !st) ... st.error().message ...
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/input_file.hpp"

namespace mervane {

class FileReader {
 public:
  static Result<FileReader, IoError> open(const std::string& path, size_t buffer_size = 8192);
  explicit FileReader(InputFile file, size_t buffer_size = 8192) : file_(std::move(file)), buffer_(buffer_size) {}

  FileReader(FileReader&&) noexcept = default;
  FileReader& operator=(FileReader&&) = delete;

  // Reads up to and including the next line feed (or to the end of the
  // file) into `line`; the number of bytes read, 0 at the end. A line
  // longer than `max_bytes` is an InvalidData error.
  Result<size_t, IoError> read_line(std::string& line, size_t max_bytes);

  // As read_line; a line that is not valid UTF-8 is the InvalidData error
  // "stream did not contain valid UTF-8".
  Result<size_t, IoError> read_text_line(std::string& line, size_t max_bytes);

  // Reads exactly `size` bytes; the end of the file before that is the
  // error "unexpected end of file".
  Result<void, IoError> read_exact(void* out, size_t size);

  // Bytes between the read position and the end of the file as it was
  // when opened.
  uint64_t remaining() const;

 private:
  // Refills the buffer; false at the end of the file or on an error (set).
  bool fill(IoError& error);

  InputFile file_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  uint64_t consumed_ = 0;  // bytes handed out so far
};

// The text of a short read ("unexpected end of file").
IoError unexpected_eof();

}  // namespace mervane
