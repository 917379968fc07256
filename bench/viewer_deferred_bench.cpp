// Native side of bench/bench_viewer_deferred.py: the viewer's deferred frame
// (sky, G-buffer of a sphere, depth pyramid, composite into a snapshot
// texture) at 640x480 on a viewer without a window, once without effects
// and once with SSAO, and with the fog on each of its paths. Prints
// "plain_ms", "ssao_ms" and "fog_<path>_ms", each the best of `frames` frames
// of record, submit and wait.
//
//   mervane_viewer_deferred_bench [frames]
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
#include "viewer/main_loop/frame.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;

int fail(const std::string& what) {
  std::fprintf(stderr, "viewer_deferred_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const mervane::SettleGpuAtReturn settle;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const GpuContext& ctx = gpu_context();
  auto made = assemble_viewer({}, {}, std::make_unique<bench::OffscreenSurface>(),
                              {.width = 640, .height = 480, .format = WGPUTextureFormat_RGBA8Unorm},
                              ctx.adapter.clone(), ctx.device.clone());
  if (!made) return fail(made.error());
  Viewer& v = **made;
  v.gate_warned = true;
  if (auto up = upload_ipc_mesh(v, geometry::generate_uv_sphere(64, 64, 3.0f)); !up) return fail(up.error());

  const auto time_frames = [&]() -> double {
    double best = 1e30;
    for (int frame = 0; frame <= frames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      v.snapshot_request = "unused.png";  // the composite runs on snapshot frames
      FrameStatus failure = FrameStatus::Lost;
      auto context = begin_frame(v, failure);
      if (!context) return -1.0;
      render_geometry_and_lighting(v, context->encoder.get());
      if (!gpu::submit(v.device.get(), v.queue.get(), std::move(context->encoder))) return -1.0;
      gpu::wait_idle(v.device.get());
      v.frame_count += 1;
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (frame > 0) best = std::min(best, std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return best;
  };
  const double plain_ms = time_frames();
  // The fog on each of its paths over the same frame.
  struct FogMode {
    const char* name;
    bool froxels, half, shadow;
  };
  const FogMode fog_modes[] = {{"fog_raymarch_ms", false, false, false},
                               {"fog_half_ms", false, true, false},
                               {"fog_froxels_ms", true, false, false},
                               {"fog_shadow_ms", false, false, true}};
  std::string fog_lines;
  for (const FogMode& mode : fog_modes) {
    v.fog_enabled = true;
    v.fog_froxels = mode.froxels;
    v.fog_half_res = mode.half;
    v.fog_shadow = mode.shadow;
    const double ms = time_frames();
    if (ms < 0) return fail("recording or submitting a fog frame failed");
    fog_lines += std::string(mode.name) + " " + std::to_string(ms) + "\n";
  }
  v.fog_enabled = false;
  if (auto on = screen_space::enable_effect(*v.effects, *v.cache, screen_space::ScreenSpaceEffect::SSAO); !on)
    return fail(on.error().display());
  const double ssao_ms = time_frames();
  if (std::min(plain_ms, ssao_ms) < 0) return fail("recording or submitting a frame failed");
  std::printf("plain_ms %.3f\nssao_ms %.3f\n%s", plain_ms, ssao_ms, fog_lines.c_str());
  return 0;
}
