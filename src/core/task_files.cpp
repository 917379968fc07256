#include "core/task_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mervane::settle {
namespace {

struct Files {
  std::mutex mutex;  // opening; reads are the one reading thread's
  pid_t pid = 0;     // the process they were opened in
  int dir = -1;
  int spare = -1;
};

Files& files() {
  static auto* f = new Files;  // used until the process ends
  return *f;
}

// Opens what is not open in this process. Called with the mutex held.
void open_files(Files& f) {
  if (f.pid != getpid()) {  // a forked child: the parent's directory
    if (f.dir >= 0) close(f.dir);
    if (f.spare >= 0) close(f.spare);
    f.dir = f.spare = -1;
    f.pid = getpid();
  }
  if (f.dir < 0) f.dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.dir >= 0 && f.spare < 0) f.spare = fcntl(f.dir, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

void keep_task_files() noexcept {
  Files& f = files();
  std::lock_guard lock(f.mutex);
  open_files(f);
}

int task_dir() noexcept {
  Files& f = files();
  std::lock_guard lock(f.mutex);
  if (f.dir < 0 || f.pid != getpid()) open_files(f);
  return f.dir;
}

ssize_t read_task_file(const char* path, char* text, size_t size) noexcept {
  const int dir = task_dir();
  if (dir < 0) return -1;
  Files& f = files();
  int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
  bool in_spare = false;
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && f.spare >= 0) {
    close(f.spare);  // its slot, for this file
    f.spare = -1;
    fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    in_spare = fd >= 0;
    if (!in_spare) {
      const int open_error = errno;
      f.spare = fcntl(dir, F_DUPFD_CLOEXEC, 0);  // the slot back, unless taken meanwhile
      errno = open_error;
    }
  }
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? 0 : -1;
  const ssize_t n = read(fd, text, size - 1);
  const int read_error = errno;
  if (in_spare) {
    f.spare = fd;  // stays open in the slot
  } else {
    close(fd);
  }
  if (n < 0) return read_error == ESRCH ? 0 : -1;
  text[n] = '\0';
  return n;
}

}  // namespace mervane::settle
