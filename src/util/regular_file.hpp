#pragma once
// A regular file opened for positioned reads. Opening never blocks (a FIFO
// is refused, not waited on) and anything but a regular file is an error
// with the system's text, so readers can trust size() when they check
// declared lengths.
//
//   auto f = RegularFile::open(path);                 // IoError from the system
//   if (offset + len > f->size()) ... damaged ...
//   if (auto st = f->read_at(offset, buf, len); !st)   // short: "unexpected end of file"
#include <cstdint>
#include <string>

#include "util/error.hpp"

namespace mervane {

class RegularFile {
 public:
  static Result<RegularFile, IoError> open(const std::string& path);

  RegularFile(RegularFile&& o) noexcept;
  RegularFile& operator=(RegularFile&& o) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  uint64_t size() const { return size_; }
  // The open descriptor, owned by this object.
  int fd() const { return fd_; }
  // Reads exactly `size` bytes at `offset`.
  Result<void, IoError> read_at(uint64_t offset, void* out, size_t size) const;

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace mervane
