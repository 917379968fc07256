#include "core/run_queue_wait.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace mervane::settle {
namespace {

int open_task_file(pid_t tid, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", int(tid), name);
  return open(path, O_RDONLY | O_CLOEXEC);
}

// Whether the thread is runnable: state R in its stat, "<tid> (<name>) R ...".
bool runnable(pid_t tid) {
  const int fd = open_task_file(tid, "stat");
  if (fd < 0) return false;
  char text[64];  // a name has at most 15 characters
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* name_end = std::strrchr(text, ')');
  return name_end && name_end[1] == ' ' && name_end[2] == 'R';
}

}  // namespace

// A thread's schedstat, "<on cpu> <run-queue delay> <runs>"; none once the
// thread has ended.
std::optional<RunQueueWait::Sched> RunQueueWait::read_sched(int fd) {
  char text[96];
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  uint64_t field[3];
  const char* at = text;
  for (uint64_t& f : field) {
    char* end = nullptr;
    f = std::strtoull(at, &end, 10);
    if (end == at) return std::nullopt;
    at = end;
  }
  return Sched{field[0], field[1], field[2]};
}

RunQueueWait::~RunQueueWait() {
  for (const Thread& t : threads_) close(t.fd);
}

std::chrono::nanoseconds RunQueueWait::update(std::initializer_list<pid_t> skip) noexcept {
  const auto call = std::chrono::steady_clock::now();
  const uint64_t since_last = uint64_t(std::chrono::nanoseconds(call - last_call_).count());
  last_call_ = call;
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
      now.push_back({pid_t(tid), -1, {}, false, 0});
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
    std::optional<Sched> sched;
    if (known != threads_.end() && known->tid == t.tid) {
      const Thread before = *known++;
      t.fd = before.fd;
      sched = read_sched(t.fd);
      if (sched && *sched == before.last) {
        // Neither ran nor was queued anew: asleep, or waiting all along.
        t.runnable = runnable(t.tid);
        t.counted = before.counted;
        if (t.runnable && before.runnable) {
          total_ += since_last;
          t.counted += since_last;
        }
      } else if (sched && sched->delay >= before.last.delay) {
        const uint64_t added = sched->delay - before.last.delay;
        total_ += added - std::min(added, before.counted);
      }
      if (!sched) close(t.fd);  // ended, and another thread took its number since
    }
    if (!sched) {
      t.fd = open_task_file(t.tid, "schedstat");
      if (t.fd >= 0) sched = read_sched(t.fd);
    }
    if (sched) {
      t.last = *sched;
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
