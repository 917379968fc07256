#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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
std::string destination(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;  // a dangling link is replaced
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

Result<AtomicFile, IoError> AtomicFile::create(const std::string& requested, size_t buffer_size) {
  if (requested.empty()) return IoError::from_errno(ENOENT);
  const std::string path = destination(requested);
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
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return IoError::from_errno(err);
  }
  if (buffer_size) std::setvbuf(f, nullptr, _IOFBF, buffer_size);
  return AtomicFile(path, std::move(temp), f);
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), file_(std::exchange(o.file_, nullptr)) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::abandon() {
  if (!file_) return;
  std::fclose(std::exchange(file_, nullptr));
  ::unlink(temp_.c_str());
}

Result<void, IoError> AtomicFile::commit() {
  if (!file_) return IoError::from_errno(EBADF);
  int err = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno ? errno : EIO;
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && !err) err = errno ? errno : EIO;
  if (!err && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp_.c_str());
    return IoError::from_errno(err);
  }
  return {};
}

}  // namespace mervane
