/*
 * Opens a path as a RegularFile that holds a read-only descriptor and the size at open, refusing
 * directories and other files that are not regular. It then reads byte ranges with pread.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/file_reader.hpp"

namespace mervane {

Result<RegularFile, IoError> RegularFile::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) return IoError::from_errno(EINVAL);
  // O_NONBLOCK: opening a FIFO without a writer must not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return IoError::from_errno(errno);
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (!S_ISREG(st.st_mode)) err = ESPIPE;
  if (err) {
    ::close(fd);
    return IoError::from_errno(err);
  }
  return RegularFile(fd, static_cast<uint64_t>(st.st_size));
}

RegularFile::RegularFile(RegularFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}

// The old descriptor moves to `o` and is closed when `o` is destroyed.
RegularFile& RegularFile::operator=(RegularFile&& o) noexcept {
  std::swap(fd_, o.fd_);
  std::swap(size_, o.size_);
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> RegularFile::read_at(uint64_t offset, void* out, size_t size) const {
  auto* dst = static_cast<char*>(out);
  while (size > 0) {
    // pread reads at `offset` without moving the descriptor's own position. A 0 return means the
    // file ended before `size` bytes were read.
    const ssize_t n = ::pread(fd_, dst, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (n == 0) return unexpected_eof();
    dst += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace mervane
