#pragma once
// Reading files named by callers or by documents. Only regular files are
// read: a directory is refused with its system error, and a FIFO, device or
// socket (which could block or never end) is refused before any read.
//
//   auto f = InputFile::open(path);            // IoError: missing, not a regular file, ...
//   size_t n = f->read(buf, sizeof buf);       // 0 at the end; IoError on failure
//   auto bytes = read_whole_file(path);        // sized from the file, never from its content
//   auto bounded = read_whole_file(path, 256 << 20);  // a larger file is refused from its size
//   auto text = read_text_file(path, 1 << 20);  // the same, and the bytes must be UTF-8
//
// FileReader (util/file_reader.hpp) reads an InputFile buffered.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane {

class InputFile {
 public:
  static Result<InputFile, IoError> open(const std::string& path);

  InputFile(InputFile&& o) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // Up to `n` bytes into `buf`; 0 at the end of the file.
  Result<size_t, IoError> read(void* buf, size_t n);
  uint64_t size() const { return size_; }  // the size when opened

 private:
  InputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The whole content of a regular file. A file larger than `max_bytes` is
// refused (InvalidData, "file of N bytes exceeds the limit of M bytes")
// from its size before anything is allocated, or when it grows past the
// limit while being read.
Result<std::vector<uint8_t>, IoError> read_whole_file(const std::string& path,
                                                      uint64_t max_bytes = std::numeric_limits<uint64_t>::max());
// read_whole_file as text: content that is not UTF-8 is refused
// (InvalidData, "stream did not contain valid UTF-8").
Result<std::string, IoError> read_text_file(const std::string& path,
                                            uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

}  // namespace mervane
