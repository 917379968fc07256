#include "core/run_queue_wait.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/task_files.hpp"

namespace mervane::settle {
namespace {

// File `name` of thread `tid`, as read_task_file.
ssize_t read_thread_file(pid_t tid, const char* name, char* text, size_t size) {
  char path[48];
  std::snprintf(path, sizeof path, "%d/%s", int(tid), name);
  return read_task_file(path, text, size);
}

// A schedstat's "<on cpu> <run-queue delay> <runs>".
bool parse_schedstat(const char* text, uint64_t (&field)[3]) {
  for (uint64_t& f : field) {
    char* end = nullptr;
    f = std::strtoull(text, &end, 10);
    if (end == text) return false;
    text = end;
  }
  return true;
}

// Whether the thread is runnable: state R in its stat, "<tid> (<name>) R ...".
bool runnable(pid_t tid) {
  char text[64];  // a name has at most 15 characters
  if (read_thread_file(tid, "stat", text, sizeof text) <= 0) return false;
  const char* name_end = std::strrchr(text, ')');
  return name_end && name_end[1] == ' ' && name_end[2] == 'R';
}

// The CPU time of thread `tid` of this process in ns, as its schedstat has
// it, from its CPU clock: a system call, no descriptor. The clock's id is the
// kernel's encoding, which pthread_getcpuclockid builds too: ~tid << 3, per
// thread (4), the scheduler's own count (2).
std::optional<uint64_t> cpu_ns(pid_t tid) {
  const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 4u | 2u);
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return std::nullopt;
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

}  // namespace

// Reads the thread's schedstat, "<on cpu> <run-queue delay> <runs>", and
// where it has not changed, its state.
RunQueueWait::Read RunQueueWait::read(Thread& t, Clock::time_point now) {
  char text[96];
  const ssize_t n = read_thread_file(t.tid, "schedstat", text, sizeof text);
  if (n < 0) return Read::Failed;
  if (n == 0) return Read::Ended;
  uint64_t field[3];
  if (!parse_schedstat(text, field)) return Read::Failed;
  const Sched sched{field[0], field[1], field[2]};
  if (!t.fresh && (sched.on_cpu < t.last.on_cpu || sched.delay < t.last.delay || sched.runs < t.last.runs))
    t.fresh = true;  // another thread, that took the number of one ended since
  if (t.fresh) {
    t = Thread{t.tid, false, sched, now};
    t.active = true;
    return Read::Done;
  }
  if (sched == t.last) {
    // Neither ran nor was queued anew: asleep, or waiting all along.
    const bool was_runnable = t.runnable;
    t.runnable = runnable(t.tid);
    if (t.runnable && was_runnable) {
      const uint64_t waited = uint64_t(std::chrono::nanoseconds(now - t.read_at).count());
      total_ += waited;
      t.counted += waited;
    }
    t.active = t.runnable;
  } else {
    const uint64_t added = sched.delay - t.last.delay;
    total_ += added - std::min(added, t.counted);
    t.counted = 0;
    t.runnable = false;
    t.active = true;
  }
  t.last = sched;
  t.read_at = now;
  return Read::Done;
}

// Merges the threads the directory lists now into threads_: new ones are
// added and read, kReadsAtListing of them, the others' CPU clocks taken;
// those gone are dropped. False where it can't be listed.
bool RunQueueWait::list(int dir, Clock::time_point now) {
  if (lseek(dir, 0, SEEK_SET) != 0) return false;
  std::vector<Thread> listed;
  listed.reserve(threads_.size() + 8);
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t n = getdents64(dir, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      char* end = nullptr;
      const long tid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;  // "." and ".."
      listed.push_back({pid_t(tid)});
    }
  }
  std::sort(listed.begin(), listed.end(), [](const Thread& a, const Thread& b) { return a.tid < b.tid; });
  auto known = threads_.begin();
  size_t reads = 0;
  for (Thread& t : listed) {
    while (known != threads_.end() && known->tid < t.tid) ++known;  // ended
    if (known != threads_.end() && known->tid == t.tid) {
      t = *known++;
    } else if (reads < kReadsAtListing) {
      ++reads;
      if (read(t, now) == Read::Ended) t.tid = 0;
    } else if (const std::optional<uint64_t> cpu = cpu_ns(t.tid)) {
      t.last.on_cpu = *cpu;
    }
  }
  std::erase_if(listed, [](const Thread& t) { return t.tid == 0; });
  threads_ = std::move(listed);
  return true;
}

std::chrono::nanoseconds RunQueueWait::update(std::initializer_list<pid_t> skip, bool none_ran) noexcept {
  const auto call = Clock::now();
  verify_task_files();
  const int dir = task_dir();
  if (dir < 0) return std::chrono::nanoseconds(total_);
  // The directory's link count is 2 and the number of threads: listed again
  // where that has changed, or a thread was found ended.
  struct stat dir_stat {};
  if (fstat(dir, &dir_stat) != 0 || dir_stat.st_nlink != listed_links_ || ended_since_listing_) {
    try {
      if (list(dir, call)) {
        listed_links_ = dir_stat.st_nlink;
        ended_since_listing_ = false;
      }
    } catch (...) {  // out of memory: the known threads stand
    }
  }
  std::erase_if(threads_, [&](const Thread& t) { return std::find(skip.begin(), skip.end(), t.tid) != skip.end(); });

  // Beyond the active threads, the CPU clocks of 1 / kClockTurn of the rest
  // (kClocksAtLeast) are looked at in turn, until every one has been since
  // any of them may last have run, and the states of kStatesInTurn. A call
  // that comes late (the calling thread starved of a processor) looks at as
  // many more as the time since the last one makes up: every clock in
  // kClockTurnPeriod, kStatesInTurn states a second.
  const size_t count = threads_.size();
  if (!none_ran) clocks_owed_ = count;
  const uint64_t since = last_call_ ? uint64_t(std::chrono::nanoseconds(call - *last_call_).count()) : 0;
  last_call_ = call;
  const uint64_t period = uint64_t(std::chrono::nanoseconds(kClockTurnPeriod).count());
  const size_t clock_share = std::max<uint64_t>((count + kClockTurn - 1) / kClockTurn,
                                                std::min<uint64_t>(count, count * since / period));
  const size_t states = std::min<uint64_t>(count, std::max<uint64_t>(kStatesInTurn, kStatesInTurn * since / 1'000'000'000u));
  const size_t states_from = count ? states_from_ % count : 0;
  const size_t clocks_from = count ? clocks_from_ % count : 0;
  const size_t clocks = clocks_owed_ ? std::min(count, std::max(kClocksAtLeast, clock_share)) : 0;
  clocks_owed_ -= std::min(clocks_owed_, clocks);
  // Thread i's place in a turn that starts at `from`.
  auto turn_place = [count](size_t i, size_t from) { return i >= from ? i - from : i + count - from; };
  for (size_t i = 0; i < count; ++i) {
    Thread& t = threads_[i];
    Read read_as = Read::Done;
    if (t.active) {
      read_as = read(t, call);
    } else {
      const bool state_due = turn_place(i, states_from) < states;
      if (!state_due && turn_place(i, clocks_from) >= clocks) continue;
      const std::optional<uint64_t> cpu = cpu_ns(t.tid);
      if (!cpu || *cpu != t.last.on_cpu) {
        read_as = read(t, call);  // ran, or ended
      } else if (state_due && runnable(t.tid)) {
        // Woken, and waiting without having run: its schedstat stands.
        if (t.fresh) read_as = read(t, call);  // a read failed when it was listed
        if (!t.fresh) {
          t.runnable = t.active = true;
          t.read_at = call;
        }
      }
    }
    if (read_as == Read::Ended) t.tid = 0;
  }
  if (std::erase_if(threads_, [](const Thread& t) { return t.tid == 0; })) ended_since_listing_ = true;
  states_from_ = states_from + states;
  clocks_from_ = clocks_from + clocks;
  return std::chrono::nanoseconds(total_);
}

std::optional<std::chrono::nanoseconds> own_run_queue_delay() noexcept {
  char text[96];
  uint64_t field[3];
  verify_task_files();
  if (read_thread_file(gettid(), "schedstat", text, sizeof text) <= 0 || !parse_schedstat(text, field))
    return std::nullopt;
  return std::chrono::nanoseconds(field[1]);
}

}  // namespace mervane::settle
