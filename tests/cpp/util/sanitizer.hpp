#pragma once
// The sanitizer run (scripts/sanitize.sh sets MERVANE_SANITIZE=1): the
// instrumented process reserves terabytes of shadow address space and reports
// an allocation it cannot serve instead of throwing std::bad_alloc, so tests
// that cap the address space or expect a huge allocation to fail skip or
// adapt there:
//   if (!test::sanitizer_run()) setrlimit(RLIMIT_AS, &limit);
//
// This compiler's sanitizer allocator takes none of its locks across fork()
// (glibc's malloc does): a child forked while another thread was inside it
// may wait for ever for one of them. Tests that fork while other threads of
// the process may allocate (a pool just started or ending a job counts) skip
// there:
//   if (test::sanitizer_run()) GTEST_SKIP() << test::kForksBesideAllocatingThreads;
#include <cstdlib>
#include <string_view>

namespace mervane::test {

inline bool sanitizer_run() {
  const char* v = std::getenv("MERVANE_SANITIZE");
  return v && std::string_view(v) == "1";
}

inline constexpr const char* kForksBesideAllocatingThreads =
    "forks while other threads may allocate: the child may inherit a lock of the sanitizer's allocator held by a "
    "thread it lacks";

}  // namespace mervane::test
