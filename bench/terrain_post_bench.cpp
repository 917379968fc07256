// Native side of bench/bench_terrain_post.py: the terrain viewer's 256x256
// snapshot of a 128x128 DEM on the lit path, once plain and once with fog,
// depth of field and lens on; and the 256x256 on-screen frame plain and with
// denoise, fog, depth of field and lens. Prints "<name>_ms <best>", each the
// best of `frames` runs of record, submit and wait.
//
//   mervane_terrain_post_bench [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/cpp/viewer/dem_files.hpp"
#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "viewer/init.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/frame/screen.hpp"

namespace {

using namespace mervane;
using namespace mervane::viewer;

// Acquire returns an empty texture and configure keeps nothing, so the viewer gets no drawable
// surface; the timed renders draw into the target made below instead.
class OffscreenSurface final : public ViewerSurface {
 public:
  void configure(WGPUDevice, const SurfaceConfig&) override {}
  AcquiredTexture acquire() override { return {}; }
  void present() override {}
};

int fail(const std::string& what) {
  std::fprintf(stderr, "terrain_post_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const mervane::SettleGpuAtReturn settle;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const GpuContext& ctx = gpu_context();
  auto made = assemble_viewer({}, {}, std::make_unique<OffscreenSurface>(),
                              {.width = 256, .height = 256, .format = WGPUTextureFormat_RGBA8Unorm},
                              ctx.adapter.clone(), ctx.device.clone());
  if (!made) return fail(made.error());
  Viewer& v = **made;
  const auto dem = dem_path("post_bench.tif");
  // A 128x128 grid of sines and cosines up to 40 in height, on a slope of 0.3 per row; at x = 0
  // the sine is zero, so row 127 there is 0.3 * 127 = 38.1.
  std::vector<float> heights(128 * 128);
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      heights[y * 128 + x] = 40.0f * std::sin(x * 0.1f) * std::cos(y * 0.13f) + 0.3f * static_cast<float>(y);
  // The DEM goes through a file because loading runs through the same terrain command the viewer
  // uses.
  if (!write_dem(dem, {.width = 128, .height = 128}, dem_bytes(heights))) return fail("cannot write the DEM");
  terrain_scene::execute_terrain_command(v, cmd::LoadTerrain{dem.string()});
  // The file is removed as soon as the command returns; the check below then confirms that a
  // terrain was loaded.
  std::filesystem::remove(dem);
  if (!v.terrain_viewer || !v.terrain_viewer->has_terrain()) return fail("the DEM did not load");
  auto& scene = *v.terrain_viewer;
  // Switches the scene onto the lit path, which every timing below uses.
  scene.pbr_config.enabled = true;
  auto target = gpu::create_texture(v.device.get(), {.label = "bench.target", .width = 256, .height = 256,
                                                     .format = WGPUTextureFormat_RGBA8Unorm,
                                                     .usage = WGPUTextureUsage_RenderAttachment});
  if (!target) return fail(target.error().message);
  auto target_view = gpu::create_view(target->get(), "bench.target");
  if (!target_view) return fail(target_view.error().message);

  // With snapshot set the scene renders into its own texture at RGBA8; otherwise it draws into
  // target_view. Run 0 is a warm-up left out of the best time.
  const auto time_runs = [&](bool snapshot) -> double {
    double best = 1e30;
    for (int run = 0; run <= frames; ++run) {
      const auto start = std::chrono::steady_clock::now();
      auto encoder = gpu::create_command_encoder(v.device.get(), "bench.encoder");
      if (!encoder) return -1.0;
      if (snapshot) {
        if (!terrain_scene::render_to_texture(scene, encoder->get(), WGPUTextureFormat_RGBA8Unorm, 256, 256, 0))
          return -1.0;
      } else if (!terrain_scene::render_to_screen(scene, encoder->get(), target_view->get(), 256, 256, 0)) {
        return -1.0;
      }
      if (!gpu::submit(v.device.get(), v.queue.get(), std::move(*encoder))) return -1.0;
      gpu::wait_idle(v.device.get());
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (run > 0) best = std::min(best, std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return best;
  };
  // Plain timings come first, while the post effects are still at their defaults; the settings
  // below then hold for both later timings.
  const double snapshot_plain = time_runs(true);
  const double screen_plain = time_runs(false);
  auto& c = scene.pbr_config;
  c.volumetrics = {.enabled = true, .density = 0.05f};
  // The focus distance is taken from the scene's radius parameter.
  c.dof = {.enabled = true, .focus_distance = scene.params.radius};
  c.lens_effects = {.enabled = true, .distortion = 0.05f, .chromatic_aberration = 0.01f, .vignette_strength = 0.5f};
  // Denoise is set here too, although the header names it only for the on-screen frame.
  c.denoise = {.enabled = true, .iterations = 3, .sigma_color = 0.2f};
  const double snapshot_post = time_runs(true);
  const double screen_post = time_runs(false);
  // Any negative result means a record or submit failed, and then no times are printed.
  if (std::min({snapshot_plain, screen_plain, snapshot_post, screen_post}) < 0)
    return fail("recording or submitting a frame failed");
  std::printf("snapshot_plain_ms %.3f\nsnapshot_post_ms %.3f\nscreen_plain_ms %.3f\nscreen_post_ms %.3f\n",
              snapshot_plain, snapshot_post, screen_plain, screen_post);
  return 0;
}
