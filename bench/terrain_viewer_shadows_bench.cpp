// Native side of bench/bench_terrain_viewer_shadows.py: the terrain viewer's
// lit frame with a 256x256 snapshot on a viewer without a window, once per
// shadow technique. Each frame records the on-screen terrain (with its
// cascade and moment passes) and the snapshot, submits and waits. Prints
// "<technique>_ms", the best of `frames` frames.
//
//   mervane_terrain_viewer_shadows_bench DEM.tif [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/frame/screen.hpp"
#include "viewer/terrain/scene.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer::terrain_scene;

// The side of both the on-screen target and the snapshot.
constexpr uint32_t kSide = 256;

int fail(const std::string& what) {
  std::fprintf(stderr, "terrain_viewer_shadows_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const mervane::SettleGpuAtReturn settle;
  if (argc < 2) return fail("usage: mervane_terrain_viewer_shadows_bench DEM.tif [frames]");
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const GpuContext& ctx = gpu_context();
  constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;
  // Builds a terrain scene directly on the shared device, queue and pipeline cache, with no Viewer
  // around it.
  auto made = create_terrain_scene(ctx.device, ctx.queue, *ctx.cache, kFormat);
  if (!made) return fail(made.error());
  ViewerTerrainScene& scene = **made;
  // The DEM is loaded once and shared by all three techniques.
  if (auto loaded = load_dem(scene, argv[1]); !loaded) return fail(loaded.error());
  scene.pbr_config.enabled = true;
  auto screen = gpu::create_texture(scene.device.get(), {.label = "bench.screen", .width = kSide, .height = kSide,
                                                         .format = kFormat,
                                                         .usage = WGPUTextureUsage_RenderAttachment});
  if (!screen) return fail(screen.error().message);
  auto screen_view = gpu::create_view(screen->get(), "bench.screen_view");
  if (!screen_view) return fail(screen_view.error().message);

  // Each frame records the on-screen draw and the snapshot into one encoder; only a failed
  // snapshot or submit returns -1. Frame 0 is a warm-up and not counted.
  const auto time_frames = [&]() -> double {
    double best = 1e30;
    for (int frame = 0; frame <= frames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      auto encoder = gpu::create_command_encoder(scene.device.get(), "bench.frame");
      if (!encoder) return -1.0;
      render_to_screen(scene, encoder->get(), screen_view->get(), kSide, kSide, 0);
      auto snapshot = render_to_texture(scene, encoder->get(), kFormat, kSide, kSide, 0);
      if (!snapshot || !gpu::submit(scene.device.get(), scene.queue.get(), std::move(*encoder))) return -1.0;
      gpu::wait_idle(scene.device.get());
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (frame > 0) best = std::min(best, std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return best;
  };
  std::string lines;
  // The technique is set by name before each timing. The lines are collected and printed only
  // after all three succeed, so a failure writes nothing to standard output.
  for (const char* technique : {"none", "pcf", "evsm"}) {
    scene.pbr_config.shadow_technique = technique;
    const double ms = time_frames();
    if (ms < 0) return fail(std::string("a frame with technique ") + technique + " failed");
    // std::to_string writes six decimal places, unlike the %.3f of the other benchmarks.
    lines += std::string(technique) + "_ms " + std::to_string(ms) + "\n";
  }
  std::printf("%s", lines.c_str());
  return 0;
}
