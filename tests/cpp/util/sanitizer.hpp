#pragma once
// The sanitizer run (scripts/sanitize.sh sets MERVANE_SANITIZE=1): the
// instrumented process reserves terabytes of shadow address space and reports
// an allocation it cannot serve instead of throwing std::bad_alloc, so tests
// that cap the address space or expect a huge allocation to fail skip or
// adapt there:
//   if (!test::sanitizer_run()) setrlimit(RLIMIT_AS, &limit);
#include <cstdlib>
#include <string_view>

namespace mervane::test {

inline bool sanitizer_run() {
  const char* v = std::getenv("MERVANE_SANITIZE");
  return v && std::string_view(v) == "1";
}

}  // namespace mervane::test
