#pragma once
// A windowless viewer over a UV sphere and the timing of its plain frame,
// shared by the GI benchmarks.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/gpu_context.hpp"
#include "geometry/primitives.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "offscreen_surface.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::bench {

// Best wall time of `runs` calls of `run` in milliseconds (one more call
// first warms the caches); -1 when a call returns false.
template <class F>
double best_ms(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i <= runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1.0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (i > 0) best = std::min(best, ms);
  }
  return best;
}

// A viewer of width x height on the shared device showing a radius-3 sphere.
inline Result<std::unique_ptr<viewer::Viewer>, std::string> sphere_viewer(uint32_t width, uint32_t height) {
  const GpuContext& ctx = gpu_context();
  auto made = viewer::assemble_viewer({}, {}, std::make_unique<OffscreenSurface>(),
                                      {.width = width, .height = height, .format = WGPUTextureFormat_RGBA8Unorm},
                                      ctx.adapter.clone(), ctx.device.clone());
  if (!made) return made.error();
  viewer::Viewer& v = **made;
  v.gate_warned = true;
  if (auto up = viewer::upload_ipc_mesh(v, geometry::generate_uv_sphere(32, 32, 3.0f)); !up) return up.error();
  return std::move(*made);
}

// Best time of one plain frame (sky, G-buffer, pyramid, composite; recorded,
// submitted and waited for); -1 when a frame fails.
inline double plain_frame_ms(viewer::Viewer& v, int runs) {
  return best_ms(runs, [&] {
    v.snapshot_request = "unused.png";  // the composite runs on snapshot frames
    viewer::FrameStatus failure = viewer::FrameStatus::Lost;
    auto context = viewer::begin_frame(v, failure);
    if (!context) return false;
    viewer::render_geometry_and_lighting(v, context->encoder.get());
    if (!gpu::submit(v.device.get(), v.queue.get(), std::move(context->encoder))) return false;
    gpu::wait_idle(v.device.get());
    v.frame_count += 1;
    return true;
  });
}

}  // namespace mervane::bench
