#pragma once
// Writing a file without ever destroying the old one: the bytes go to a
// temporary file in the target's folder, which replaces the target by a
// rename only when everything was written. A failed or abandoned write
// removes the temporary file and leaves the target as it was. A target that
// creating the file in place would refuse (a directory, a file we may not
// write) is refused with the same error; a device, pipe or socket is written
// in place, and a FIFO that no process reads is refused at once ("nothing is
// reading the FIFO <path>: ...") rather than waited on.
//
//   auto f = AtomicFile::create(path);          // IoError: the folder is missing, unwritable, ...
//   if (!f) return ErrorChain("failed to create output PNG at " + path, f.error().display());
//   fwrite(data, 1, n, f->stream());
//   if (auto done = f->commit(); !done) ...     // flush, close, rename
#include <cstdio>
#include <string>

#include "util/error.hpp"

namespace mervane {

class AtomicFile {
 public:
  // Creates the temporary file next to `path` (buffered through
  // `buffer_size` bytes). An existing target keeps its permission bits; a
  // symbolic link is followed to the file it names (a dangling one is
  // replaced, a loop is the OS's error naming `path`).
  static Result<AtomicFile, IoError> create(const std::string& path, size_t buffer_size = 8192);

  AtomicFile(AtomicFile&& o) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless committed

  FILE* stream() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_; }  // empty when written in place

  // Flushes, closes and renames over the target.
  Result<void, IoError> commit();

 private:
  AtomicFile(std::string path, std::string temp, FILE* file) : path_(std::move(path)), temp_(std::move(temp)), file_(file) {}
  void abandon();
  std::string path_;
  std::string temp_;
  FILE* file_ = nullptr;
};

}  // namespace mervane
