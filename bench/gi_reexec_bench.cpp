// Native side of bench/bench_gi_reexec.py: one timed GI re-execution (depth
// pyramid, SSAO, SSGI and SSR, the lit baseline with copy and split, the GI
// composite and debug passes, one submission and a wait) against one plain
// viewer frame (sky, G-buffer, pyramid, composite; recorded, submitted and
// waited for), both at 128x96 over a sphere on a viewer without a window.
// Prints "frame_ms" and "gi_ms", each the best of `runs` runs.
//
//   mervane_gi_reexec_bench [runs]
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
#include "viewer/p5/gi_reexec.hpp"
#include "viewer/render/main_loop/frame.hpp"
#include "viewer/render/main_loop/postfx/effects.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;

int fail(const std::string& what) {
  std::fprintf(stderr, "gi_reexec_bench: %s\n", what.c_str());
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
                              {.width = 128, .height = 96, .format = WGPUTextureFormat_RGBA8Unorm},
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
