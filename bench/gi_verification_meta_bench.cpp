// Native side of bench/bench_gi_verification_meta.py (and of the report's text-form
// test): merges into reports/p5/p5_meta.json under DIR REPEAT times (a merge
// with no section of its own, as the AO sweep does). Each merge prints its
// "[P5] Wrote" line; the last line is the best time of one merge,
// "merge_ms <ms>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gi_verification/meta.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mervane_gi_verification_meta_bench DIR REPEAT\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::current_path(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 2;
  }
  const int repeat = std::max(1, std::atoi(argv[2]));
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = mervane::p5::update_p5_meta([](mervane::Json&) {});
    const auto t1 = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().chain().c_str());
      return 1;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::printf("merge_ms %.4f\n", best);
  return 0;
}
