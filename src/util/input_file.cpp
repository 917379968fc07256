/*
 * Opens files for reading only when they are regular files and holds the descriptor in a move-only
 * owner. Whole-file and UTF-8 text reads are built on top, each with a byte cap. read_whole_file
 * opens, checks the size fstat reported, then reads until a zero-length read, enforcing the cap on
 * both the stated and the actually read length.
 */
#include "util/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/utf8.hpp"

namespace mervane {

Result<InputFile, IoError> InputFile::open(const std::string& path) {
  // c_str() would end the name at the NUL and open a different path.
  if (path.find('\0') != std::string::npos)
    return IoError{IoError::Kind::Other, "file name contained an unexpected NUL byte"};
  // Non-blocking, so opening a FIFO without a writer returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return IoError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return IoError::from_errno(err);
  }
  // Devices, FIFOs and sockets are refused; a directory reports the system's EISDIR error.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return IoError::from_errno(EISDIR);
    return IoError{IoError::Kind::InvalidData, "not a regular file"};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return InputFile(fd, static_cast<uint64_t>(st.st_size));
}

// The moved-from object gets -1, so its destructor closes nothing.
InputFile::InputFile(InputFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t, IoError> InputFile::read(void* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    // A read interrupted by a signal is retried; a return of 0 means end of file.
    if (errno != EINTR) return IoError::from_errno(errno);
  }
}

namespace {

IoError over_limit(uint64_t size, uint64_t max_bytes) {
  return {IoError::Kind::InvalidData,
          "file of " + std::to_string(size) + " bytes exceeds the limit of " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace

Result<std::vector<uint8_t>, IoError> read_whole_file(const std::string& path, uint64_t max_bytes) {
  auto file = InputFile::open(path);
  if (!file) return file.error();
  if (file->size() > max_bytes) return over_limit(file->size(), max_bytes);
  // Sized from the file system; a file that grows meanwhile is read to its
  // real end in steps.
  std::vector<uint8_t> out(static_cast<size_t>(file->size()));
  size_t used = 0;
  for (;;) {
    // A full buffer grows by 64 KiB, so a file of exactly its stated size needs one more read to
    // see the end.
    if (used == out.size()) out.resize(out.size() + 65536);
    auto got = file->read(out.data() + used, out.size() - used);
    if (!got) return got.error();
    if (*got == 0) break;
    used += *got;
    // Checked after each read, so a growing file is cut off once it passes the cap.
    if (used > max_bytes) return over_limit(used, max_bytes);
  }
  out.resize(used);
  return out;
}

Result<std::string, IoError> read_text_file(const std::string& path, uint64_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes) return bytes.error();
  std::string text(bytes->begin(), bytes->end());
  if (!text::valid_utf8(text)) return IoError{IoError::Kind::InvalidData, "stream did not contain valid UTF-8"};
  return text;
}

}  // namespace mervane
