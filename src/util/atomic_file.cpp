#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace mervane {
namespace {

std::atomic<uint64_t> g_counter{0};

// "<folder>/.<name>.<pid>-<n>.tmp": hidden, in the same folder so the rename
// never crosses file systems; the name part is shortened so the temporary
// name stays within the 255-byte limit of a file name.
std::string temp_name(const std::string& path, uint64_t salt) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 180) name.resize(180);
  std::string t = dir;
  t += '.';
  t += name;
  t += '.';
  t += std::to_string(::getpid());
  t += '-';
  t += std::to_string(salt);
  t += ".tmp";
  return t;
}

// Where the bytes end up: through a symbolic link to the file it names, so
// saving over a link updates the linked file instead of replacing the link.
// A dangling link is replaced; a link that cannot be followed for another
// reason (a loop, a folder we may not search) is the OS's error, and the
// links stay as they are.
Result<std::string, IoError> destination(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    if (errno == ENOENT || errno == ENOTDIR) return path;
    return IoError::from_errno(errno, path);
  }
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// A last component that can only name a directory: a trailing separator,
// "." or "..".
bool names_a_directory(const std::string& path) {
  if (path.back() == '/') return true;
  size_t slash = path.find_last_of('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return name == "." || name == "..";
}

FILE* open_stream(int fd, size_t buffer_size) {
  FILE* f = ::fdopen(fd, "wb");
  if (f && buffer_size) std::setvbuf(f, nullptr, _IOFBF, buffer_size);
  return f;
}

}  // namespace

Result<AtomicFile, IoError> AtomicFile::create(const std::string& requested, size_t buffer_size) {
  if (requested.empty()) return IoError::from_errno(ENOENT);
  // The file functions would stop at an embedded NUL and write another file.
  if (requested.find('\0') != std::string::npos)
    return IoError{IoError::Kind::Other, "file name contained an unexpected NUL byte"};
  auto followed = destination(requested);
  if (!followed) return std::move(followed).error();
  const std::string path = std::move(followed).value();
  // Refuse what creating the file in place would refuse, with the same
  // error: a directory, or a file we may not write.
  if (names_a_directory(path)) {
    int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);  // never creates a file here
    if (probe < 0) return IoError::from_errno(errno);
    ::close(probe);
    return IoError::from_errno(EISDIR);
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return IoError::from_errno(EISDIR);
    if (!S_ISREG(target.st_mode)) {
      // A device, pipe or socket is written in place: there is no file to
      // keep, and renaming over it would replace the node itself. The open
      // does not wait: a FIFO nobody reads fails at once (ENXIO) instead of
      // blocking until a reader comes; writes then block as usual.
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) {
        const int err = errno;
        if (err == ENXIO && S_ISFIFO(target.st_mode)) return IoError::from_errno(err, "nothing is reading the FIFO " + path);
        return IoError::from_errno(err);
      }
      if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int err = errno;
        ::close(fd);
        return IoError::from_errno(err);
      }
      FILE* f = open_stream(fd, buffer_size);
      if (!f) {
        int err = errno;
        ::close(fd);
        return IoError::from_errno(err);
      }
      return AtomicFile(path, std::string(), f);
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return IoError::from_errno(errno);
  }
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t salt = g_counter.fetch_add(1) ^
                    (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 8);
    temp = temp_name(path, salt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return IoError::from_errno(errno);
  if (S_ISREG(target.st_mode)) (void)::fchmod(fd, target.st_mode & 07777);
  FILE* f = open_stream(fd, buffer_size);
  if (!f) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return IoError::from_errno(err);
  }
  return AtomicFile(path, std::move(temp), f);
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), file_(std::exchange(o.file_, nullptr)) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
  if (!file_) return;
  std::fclose(std::exchange(file_, nullptr));
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void, IoError> AtomicFile::commit() {
  if (!file_) return IoError::from_errno(EBADF);
  int err = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno ? errno : EIO;
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && !err) err = errno ? errno : EIO;
  if (!err && !temp_.empty() && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    return IoError::from_errno(err);
  }
  return {};
}

}  // namespace mervane
