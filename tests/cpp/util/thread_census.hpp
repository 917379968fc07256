#pragma once
// Counting this process's threads (from /proc/self/task), for tests that
// check that every worker thread is joined.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace mervane::test::thread_census {

inline size_t thread_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The thread count once exited threads have left /proc (a joined thread may
// stay listed for a moment after join returns); gives up after about 5 s.
// It may end below `expected`: a thread started before (by the driver or an
// earlier test) can end meanwhile.
inline size_t settled_thread_count(size_t expected) {
  size_t n = thread_count();
  for (int i = 0; i < 5000 && n > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = thread_count();
  }
  return n;
}

// "name name ..." of this process's threads, for failure messages.
inline std::string thread_names() {
  std::string out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE* f = std::fopen(path.c_str(), "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, f)) out += std::string(name, std::strcspn(name, "\n")) + " ";
        std::fclose(f);
      }
    }
    closedir(d);
  }
  return out;
}

}  // namespace mervane::test::thread_census
