// Native side of bench/bench_gi_stack_capture.py: one GI stack ablation
// capture (four GI runs and composites, the PNG, the report, the restore and
// the component isolation) against one plain viewer frame (sky, G-buffer,
// pyramid, composite; recorded, submitted and waited for), both at 320x240
// over a sphere on a viewer without a window. Writes reports/p5 under the
// working directory. Prints "frame_ms" and "capture_ms", each the best of
// `runs` runs.
//
//   mervane_gi_stack_capture_bench [runs]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sphere_viewer.hpp"
#include "viewer/gi_verification/captures/captures.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;
using bench::best_ms;

int fail(const std::string& what) {
  std::fprintf(stderr, "gi_stack_capture_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto made = bench::sphere_viewer(320, 240);
  if (!made) return fail(made.error());
  Viewer& v = **made;
  const double frame_ms = bench::plain_frame_ms(v, runs);
  std::string error;
  const double capture_ms = best_ms(runs, [&] {
    auto run = capture_gi_stack(v);
    if (!run) error = run.error().chain();
    return static_cast<bool>(run);
  });
  if (frame_ms < 0) return fail("recording or submitting a frame failed");
  if (capture_ms < 0) return fail(error);
  std::printf("frame_ms %.3f\ncapture_ms %.3f\n", frame_ms, capture_ms);
  return 0;
}
