// Native side of bench/bench_gi_reexec.py: one timed GI re-execution (depth
// pyramid, SSAO, SSGI and SSR, the lit baseline with copy and split, the GI
// composite and debug passes, one submission and a wait) against one plain
// viewer frame (sky, G-buffer, pyramid, composite; recorded, submitted and
// waited for), both at 128x96 over a sphere on a viewer without a window.
// Prints "frame_ms" and "gi_ms", each the best of `runs` runs.
//
//   mervane_gi_reexec_bench [runs]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sphere_viewer.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/main_loop/postfx/effects.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;
using bench::best_ms;

int fail(const std::string& what) {
  std::fprintf(stderr, "gi_reexec_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto made = bench::sphere_viewer(128, 96);
  if (!made) return fail(made.error());
  Viewer& v = **made;
  const double frame_ms = bench::plain_frame_ms(v, runs);
  if (auto mode = set_gi_effect_mode(v, true, true, true); !mode) return fail(mode.error().chain());
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  std::string error;
  const double gi_ms = best_ms(runs, [&] {
    auto run = execute_gi_passes_timed(v);
    if (!run) error = run.error().chain();
    return static_cast<bool>(run);
  });
  if (frame_ms < 0) return fail("recording or submitting a frame failed");
  if (gi_ms < 0) return fail(error);
  std::printf("frame_ms %.3f\ngi_ms %.3f\n", frame_ms, gi_ms);
  return 0;
}
