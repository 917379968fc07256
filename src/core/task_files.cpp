#include "core/task_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace mervane::settle {
namespace {

// A descriptor of ours, with what it was opened on: a program that closes
// every descriptor (daemonizing) may get its number back for a file of its
// own, which must not be read or closed as ours.
struct Kept {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;

  static Kept of(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return {};
    }
    return {fd, st.st_dev, st.st_ino};
  }
  // Whether the descriptor is still the one opened.
  bool ours() const {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
  }
  // Closes it where it is still ours; forgets it in any case.
  void drop() {
    if (ours()) close(fd);
    fd = -1;
  }
};

struct Files {
  std::mutex mutex;  // opening; reads are the one reading thread's
  Kept dir;
  Kept spare;
};

Files& files() {
  static auto* f = new Files;  // used until the process ends
  return *f;
}

// A forked child does not wait: it leaves its copies of the parent's files.
void drop_in_child() {
  Files& f = files();
  f.dir.drop();
  f.spare.drop();
}

// Opens what is not open. Called with the mutex held.
void open_files(Files& f) {
  static const bool child_handler = pthread_atfork(nullptr, nullptr, drop_in_child) == 0;
  (void)child_handler;
  if (f.dir.fd < 0) f.dir = Kept::of(open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.dir.fd >= 0 && f.spare.fd < 0) f.spare = Kept::of(fcntl(f.dir.fd, F_DUPFD_CLOEXEC, 0));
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
  if (f.dir.fd < 0) open_files(f);
  return f.dir.fd;
}

void verify_task_files() noexcept {
  Files& f = files();
  std::lock_guard lock(f.mutex);
  if (f.dir.fd >= 0 && !f.dir.ours()) f.dir = {};  // not ours to close
  if (f.spare.fd >= 0 && !f.spare.ours()) f.spare = {};
  open_files(f);
}

ssize_t read_task_file(const char* path, char* text, size_t size) noexcept {
  const int dir = task_dir();
  if (dir < 0) return -1;
  Files& f = files();
  int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
  // Where no descriptor is free, the file takes the spare's slot, unless
  // another thread opens one between the close and the open. The file then
  // stays open as the spare; where none is kept, the next file opened is.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && f.spare.ours()) {
    close(f.spare.fd);
    f.spare = {};
    fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    const int open_error = errno;
    if (f.spare.fd < 0) f.spare = Kept::of(fcntl(dir, F_DUPFD_CLOEXEC, 0));  // a slot freed meanwhile
    return open_error == ENOENT || open_error == ESRCH ? 0 : -1;
  }
  const ssize_t n = read(fd, text, size - 1);
  const int read_error = errno;
  if (f.spare.fd < 0) {
    f.spare = Kept::of(fd);
  } else {
    close(fd);
  }
  if (n < 0) return read_error == ESRCH ? 0 : -1;
  text[n] = '\0';
  return n;
}

}  // namespace mervane::settle
