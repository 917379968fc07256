// The overlay stage's terrain branches: the terrain viewer's debug line, and
// the terrain renderer drawing the window and the snapshot in place of the
// fallback.
#include <gtest/gtest.h>

#include <vector>

#include "terrain/viewer_pass.hpp"
#include "viewer/main_loop/overlay/overlay.hpp"
#include "../viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using testing_probe::probe_viewer;

TEST(TerrainViewerDebugLine, SaysWhetherAndAtWhatSizeASnapshotIsTaken) {
  struct Case {
    bool requested;
    std::optional<SnapshotSize> size;
    const char* tail;
  };
  // A request without a size prints None, the same as no request.
  const Case cases[] = {
      {false, std::nullopt, "false, terrain_snap_size=None"},
      {true, SnapshotSize{640, 480}, "true, terrain_snap_size=Some((640, 480))"},
      {true, std::nullopt, "true, terrain_snap_size=None"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terrain_viewer_debug_line(c.requested, c.size),
              std::string("[DEBUG main_loop] terrain_viewer path, has_terrain=true, snapshot_request=") + c.tail);
}

// A 64x64 flat map as the terrain renderer's viewer terrain, seen from above.
terrain::ViewerTerrain flat_terrain(Viewer& v) {
  terrain::ViewerTerrain vt;
  vt.width = vt.height = 64;
  vt.height_min = -1.0f;
  vt.height_max = 1.0f;
  vt.camera_radius = 1.5f;
  vt.camera_phi_deg = 90.0f;
  vt.camera_theta_deg = 90.0f;
  vt.fov_deg = 20.0f;
  vt.sun_intensity = 2.0f;
  auto tex = gpu::create_texture(v.device.get(), {.label = "test.height", .width = 64, .height = 64,
                                                  .format = WGPUTextureFormat_R32Float,
                                                  .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  EXPECT_TRUE(tex);
  const std::vector<float> zeros(64 * 64, 0.0f);
  // 64 floats x 4 bytes = 256 bytes per row.
  EXPECT_TRUE(gpu::write_texture_2d(v.device.get(), v.queue.get(), tex->get(), zeros.data(), zeros.size() * 4, 256,
                                    64, 64));
  vt.height_view = std::move(gpu::create_view(tex->get(), "test.height")).value();
  return vt;
}

TEST(TerrainRendererStage, DrawsWindowAndSnapshotInsteadOfTheFallback) {
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *probe.viewer;
  auto renderer = terrain::create_terrain_renderer(*v.cache, v.queue.clone(), gpu_context().adapter.clone());
  ASSERT_TRUE(renderer) << renderer.error();
  v.terrain_renderer = std::move(*renderer);
  ASSERT_TRUE(terrain::set_viewer_terrain(*v.terrain_renderer, flat_terrain(v)));
  // The snapshot is 40 x 30 while the screen is 64 x 48, so each target keeps its own size.
  v.config.snapshot_width = 40;
  v.config.snapshot_height = 30;
  // Setting a request is what gives begin_frame a snapshot_size.
  v.snapshot_request = "unused.png";
  FrameStatus failure = FrameStatus::Lost;
  auto frame = begin_frame(v, failure);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(frame->snapshot_size);
  // A closed gate would draw the fallback if the terrain had not drawn.
  render_overlays_and_terrain(v, *frame, pack_render_gate(false, true, true, true, true, true));
  ASSERT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
  ASSERT_TRUE(v.snapshot_texture);
  // The snapshot texture is made at the configured snapshot size, not at the screen's size.
  EXPECT_EQ(wgpuTextureGetWidth(v.snapshot_texture.get()), 40u);
  EXPECT_EQ(wgpuTextureGetHeight(v.snapshot_texture.get()), 30u);
  const uint8_t clear[3] = {128, 179, 230};  // the terrain pass's clear colour, not the violet
  struct Target {
    WGPUTexture texture;
    uint32_t w, h;
  };
  // Only the first texel's RGB is read from each target, within 1 of the clear colour.
  for (const Target& t : {Target{v.snapshot_texture.get(), 40, 30}, Target{probe.surface->last.get(), 64, 48}}) {
    auto px = read_texture_tight(v.device.get(), v.queue.get(), t.texture, t.w, t.h, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(px);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((*px)[c], clear[c], 1) << t.w;
  }
}

}  // namespace
}  // namespace mervane::viewer
