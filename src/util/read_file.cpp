/*
 * Reads a whole regular file into a vector sized from fstat. It first refuses a NUL in the name,
 * any file that is not regular, and any size above max_bytes.
 */
#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mervane {

Result<std::vector<uint8_t>, IoError> read_file_bytes(const std::string& path, uint64_t max_bytes) {
  // c_str() would end the name at the NUL and so open a different path.
  if (path.find('\0') != std::string::npos)
    return IoError{IoError::Kind::InvalidData, "file name contains a NUL byte"};
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return IoError::from_errno(errno);
  // Closes the descriptor on every return below, including the early errors.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return IoError::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return IoError::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return IoError{IoError::Kind::InvalidData, "not a regular file"};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes)
    return IoError{IoError::Kind::InvalidData, "file of " + std::to_string(size) + " bytes exceeds the limit of " +
                                                   std::to_string(max_bytes) + " bytes"};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      return IoError::from_errno(errno);
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<size_t>(n);
  }
  // A file that shrank yields fewer bytes. A file that grew is read only up to its size at fstat.
  bytes.resize(done);
  return bytes;
}

}  // namespace mervane
