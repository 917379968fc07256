// Native side of bench/bench_gi_stack_capture.py: one GI stack ablation
// capture (four GI runs and composites, the PNG, the report, the restore and
// the component isolation) against one plain viewer frame (sky, G-buffer,
// pyramid, composite; recorded, submitted and waited for), both at 320x240
// over a sphere on a viewer without a window. Writes reports/p5 under the
// working directory. Prints "frame_ms" and "capture_ms", each the best of
// `runs` runs.
//
//   mervane_gi_stack_capture_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/gpu_context.hpp"
#include "geometry/primitives.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "offscreen_surface.hpp"
#include "viewer/init.hpp"
#include "viewer/p5/captures/captures.hpp"
#include "viewer/render/main_loop/frame.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;

int fail(const std::string& what) {
  std::fprintf(stderr, "gi_stack_capture_bench: %s\n", what.c_str());
  return 1;
}

template <class F>
double best_ms(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms the caches
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1.0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i > 0) best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const GpuContext& ctx = gpu_context();
  auto made = assemble_viewer({}, {}, std::make_unique<bench::OffscreenSurface>(),
                              {.width = 320, .height = 240, .format = WGPUTextureFormat_RGBA8Unorm},
                              ctx.adapter.clone(), ctx.device.clone());
  if (!made) return fail(made.error());
  Viewer& v = **made;
  v.gate_warned = true;
  if (auto up = upload_ipc_mesh(v, geometry::generate_uv_sphere(32, 32, 3.0f)); !up) return fail(up.error());

  const double frame_ms = best_ms(runs, [&] {
    v.snapshot_request = "unused.png";  // the composite runs on snapshot frames
    FrameStatus failure = FrameStatus::Lost;
    auto context = begin_frame(v, failure);
    if (!context) return false;
    render_geometry_and_lighting(v, context->encoder.get());
    if (!gpu::submit(v.device.get(), v.queue.get(), std::move(context->encoder))) return false;
    gpu::wait_idle(v.device.get());
    v.frame_count += 1;
    return true;
  });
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
