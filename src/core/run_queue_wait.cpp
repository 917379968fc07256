#include "core/run_queue_wait.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace mervane::settle {
namespace {

// The second field of a thread's schedstat, "<on cpu> <run-queue delay>
// <slices>" in ns; none once the thread has ended.
std::optional<uint64_t> run_delay(int fd) {
  char text[96];
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  char* end = nullptr;
  std::strtoull(text, &end, 10);
  if (end == text) return std::nullopt;
  const char* field = end;
  const uint64_t delay = std::strtoull(field, &end, 10);
  if (end == field) return std::nullopt;
  return delay;
}

int open_schedstat(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
  return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace

RunQueueWait::~RunQueueWait() {
  for (const Thread& t : threads_) close(t.fd);
}

std::chrono::nanoseconds RunQueueWait::update(std::initializer_list<pid_t> skip) noexcept {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return std::chrono::nanoseconds(total_);
  std::vector<Thread> now;
  try {
    now.reserve(threads_.size() + 8);
    while (const dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long tid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;  // "." and ".."
      if (std::find(skip.begin(), skip.end(), pid_t(tid)) != skip.end()) continue;
      now.push_back({pid_t(tid), -1, 0});
    }
  } catch (...) {  // out of memory: the sum stands
    closedir(dir);
    return std::chrono::nanoseconds(total_);
  }
  closedir(dir);
  std::sort(now.begin(), now.end(), [](const Thread& a, const Thread& b) { return a.tid < b.tid; });
  auto known = threads_.begin();
  for (Thread& t : now) {
    while (known != threads_.end() && known->tid < t.tid) close((known++)->fd);  // ended
    std::optional<uint64_t> delay;
    if (known != threads_.end() && known->tid == t.tid) {
      const Thread before = *known++;
      t.fd = before.fd;
      delay = run_delay(t.fd);
      if (delay && *delay >= before.delay) total_ += *delay - before.delay;
      if (!delay) close(t.fd);  // ended, and another thread took its number since
    }
    if (!delay) {
      t.fd = open_schedstat(t.tid);
      if (t.fd >= 0) delay = run_delay(t.fd);
    }
    if (delay) {
      t.delay = *delay;
    } else {  // ended since the listing
      if (t.fd >= 0) close(t.fd);
      t.fd = -1;
    }
  }
  while (known != threads_.end()) close((known++)->fd);
  std::erase_if(now, [](const Thread& t) { return t.fd < 0; });
  threads_ = std::move(now);
  return std::chrono::nanoseconds(total_);
}

}  // namespace mervane::settle
