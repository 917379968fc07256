/*
 * Checks the helpers that build the P5 capture images, and checks that each capture puts the
 * viewer's state back. Grid noise, tile-grid layout and the SSR thickness plan are pure functions,
 * checked against tables of expected values. The capture functions run on a small probe viewer,
 * with stdout captured so their prints stay out of the test log. The restore tests write tiny OBJ
 * files into a scratch working directory and set distinctive viewer state. They force a failure by
 * clearing the composite pipeline, then check that every field the capture touched comes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen_space/manager/core.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/state/mesh_upload.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

#include "util/format.hpp"
#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"

namespace mervane::viewer {
namespace {

// Builds a w x h RGBA8 tile with every colour byte set to grey and every alpha byte set to alpha;
// 8 x 8 gives 256 bytes.
std::vector<uint8_t> flat_tile(uint32_t w, uint32_t h, uint8_t grey, uint8_t alpha) {
  std::vector<uint8_t> t(size_t(w) * h * 4, grey);
  // Alpha is byte 3 of each 4-byte pixel, so stepping by 4 from index 3 touches only alpha.
  for (size_t i = 3; i < t.size(); i += 4) t[i] = alpha;
  return t;
}

// Each case names one pixel and the offset the noise adds to all three colour channels for that
// technique. Each technique gets a fresh flat tile, so one run's noise never feeds into the other.
TEST(AoGridNoise, OffsetsFollowTheHashPerPixelAndTechnique) {
  struct Case {
    uint32_t x, y, technique;
    int offset;
  };
  // Offsets from the column/row hash; (3, 3) reaches the lowest offset, -36.
  const Case cases[] = {{0, 0, 0, -2}, {1, 0, 0, 1}, {0, 1, 0, 0},   {7, 2, 0, 9},
                        {3, 3, 0, -36}, {5, 3, 1, -1}, {2, 7, 1, -19}, {4, 1, 1, 7}};
  for (uint32_t technique : {0u, 1u}) {
    std::vector<uint8_t> tile = flat_tile(8, 8, 100, 200);
    add_grid_noise(tile, 8, 8, technique);
    for (const Case& c : cases) {
      // Cases for the other technique are checked on its own pass of the outer loop.
      if (c.technique != technique) continue;
      // Row-major pixel address: (7, 2) is (2 * 8 + 7) * 4 = byte 92.
      const uint8_t* p = &tile[(c.y * 8 + c.x) * 4];
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " technique " << c.technique);
      EXPECT_EQ(p[0], 100 + c.offset);
      EXPECT_EQ(p[1], 100 + c.offset);
      EXPECT_EQ(p[2], 100 + c.offset);
      EXPECT_EQ(p[3], 200);  // alpha untouched
    }
  }
}

// Offsets that would leave 0..255 clamp at the ends instead of wrapping: 20 - 36 gives 0, and 250
// + 9 gives 255.
TEST(AoGridNoise, ClampsAndRepeatsAndMovesTheRawStdOnly) {
  std::vector<uint8_t> dark = flat_tile(8, 8, 20, 255), bright = flat_tile(8, 8, 250, 255);
  add_grid_noise(dark, 8, 8, 0);
  add_grid_noise(bright, 8, 8, 0);
  EXPECT_EQ(dark[(3 * 8 + 3) * 4], 0);      // 20 - 36
  EXPECT_EQ(bright[(2 * 8 + 7) * 4], 255);  // 250 + 9
  // Every red byte of the dark tile stays at or below 32, so no technique-0 offset in the 8 x 8
  // tile goes above +12.
  for (size_t i = 0; i < dark.size(); i += 4) EXPECT_LE(static_cast<int>(dark[i]), 20 + 12);

  // b starts as a copy of a, so equal results show the noise depends only on position and
  // technique.
  std::vector<uint8_t> a = flat_tile(16, 16, 128, 255), b = a;
  add_grid_noise(a, 16, 16, 1);
  add_grid_noise(b, 16, 16, 1);
  EXPECT_EQ(a, b);
  EXPECT_GT(tile_luminance_std(a, 16, 16), 0.0f);
  // A flat tile has no luminance spread; comparing the six-decimal text lets tiny float rounding
  // still pass.
  EXPECT_EQ(fmt::fixed(tile_luminance_std(flat_tile(16, 16, 90, 255), 16, 16), 6), "0.000000");
  EXPECT_EQ(tile_luminance_std({}, 0, 0), 0.0f);

  std::vector<uint8_t> empty;
  add_grid_noise(empty, 0, 4, 0);  // a zero side adds nothing
}

TEST(AoGrid, TilesLaidOutRowMajor) {
  // 3 x 2 tiles of 2 x 1 pixels, tile k filled with k.
  std::vector<std::vector<uint8_t>> tiles;
  // Every byte of tile k equals k, so any grid byte tells which tile it came from.
  for (uint8_t k = 0; k < 6; ++k) tiles.push_back(std::vector<uint8_t>(2 * 1 * 4, k));
  const std::vector<uint8_t> grid = tile_grid(tiles, 3, 2, 2, 1);
  // 3 columns of 2-pixel tiles make the grid 6 pixels wide, and 2 rows of 1-pixel tiles make it 2
  // high.
  ASSERT_EQ(grid.size(), size_t(6 * 2 * 4));
  // Column x / 2 plus row offset y * 3 gives the tile; pixel (5, 1) comes from tile 1 * 3 + 2 = 5.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(grid[(y * 6 + x) * 4], y * 3 + x / 2) << x << "," << y;
}

// In this table, thin is 0.15 of the base with a floor of 0.005 (0.01 gives 0.005). The runs are
// capped at 1 (2.0 runs at 1.0). A non-positive t0 runs with a base of 0.08 and restores 0.
TEST(SsrThickness, PlanTable) {
  struct Case {
    float t0;
    const char* thin_text;
    const char* base_text;
    float thin_run, base_run, restored;
  };
  const Case cases[] = {
      {0.05f, "0.008", "0.050", 0.0075f, 0.05f, 0.05f},
      {0.0f, "0.012", "0.080", 0.012f, 0.08f, 0.0f},
      {-1.0f, "0.012", "0.080", 0.012f, 0.08f, 0.0f},
      {0.01f, "0.005", "0.010", 0.005f, 0.01f, 0.01f},
      {2.0f, "0.300", "2.000", 0.3f, 1.0f, 1.0f},
      {10.0f, "1.500", "10.000", 1.0f, 1.0f, 1.0f},
      // NaN stays the base (and is printed) but every run and the restore get a number.
      {std::nanf(""), "0.005", "NaN", 0.005f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t0);
    // thin and base are compared as three-decimal text because that is how they are printed; the
    // run and restore values are compared as floats.
    const ThicknessPlan p = thickness_plan(c.t0);
    EXPECT_EQ(fmt::fixed(p.thin, 3), c.thin_text);
    EXPECT_EQ(fmt::fixed(p.base, 3), c.base_text);
    EXPECT_FLOAT_EQ(p.thin_run, c.thin_run);
    EXPECT_FLOAT_EQ(p.base_run, c.base_run);
    EXPECT_FLOAT_EQ(p.restored, c.restored);
  }
}

namespace fs = std::filesystem;
namespace ss = screen_space;

// Whether effect e is in the viewer's enabled-effects list.
bool listed(const Viewer& v, ss::ScreenSpaceEffect e) {
  return std::find(v.effects->enabled.begin(), v.effects->enabled.end(), e) != v.effects->enabled.end();
}

// Every capture that fails part-way (no composite program, so the first
// composite refuses) puts back what its success path puts back: the scene,
// its transform, environment and camera, the SSGI settings and listing, the
// SSR switch and thickness, the enabled effects.
TEST(CaptureRestore, FailingCapturesPutBackWhatTheyChanged) {
  // One row per capture: its name, the function under test, and the SSR thickness expected once it
  // fails.
  struct Case {
    const char* name;
    ChainResult<void> (*capture)(Viewer&);
    float thickness_after;  // the success path clamps the thickness to 0..1
  } cases[] = {
      {"cornell", capture_cornell_split, 2.5f},          {"ssgi cornell", capture_ssgi_cornell_split, 2.5f},
      {"ssgi temporal", capture_ssgi_temporal, 2.5f},    {"ssr glossy", capture_ssr_glossy, 2.5f},
      {"ssr thickness", capture_ssr_thickness, 1.0f},    {"gi stack", capture_gi_stack, 2.5f},
  };
  const test::ScratchWorkDir scratch;
  // The Cornell captures load these files by relative path, so they go under the scratch working
  // directory.
  fs::create_directories("assets");
  // A two-triangle quad and a single triangle, just enough to load, so the failure comes later at
  // the composite step.
  std::ofstream("assets/cornell_box.obj")
      << "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvn 0 1 0\nf 1//1 3//1 2//1\nf 1//1 4//1 3//1\n";
  std::ofstream("assets/cornell_sphere.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh viewer, so leftovers from one capture cannot hide or cause another's
    // result.
    auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 32, 24);
    Viewer& v = *probe.viewer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));
    // SSGI built with settings of its own but not listed; SSAO listed.
    ASSERT_TRUE(set_gi_effect_mode(v, false, true, false));
    ASSERT_TRUE(set_gi_effect_mode(v, true, false, false));
    // Distinctive SSGI values that a capture would overwrite; they are checked again after the
    // failure.
    ss::set_ssgi_radius(*v.effects, v.queue.get(), 2.25f);
    ss::set_ssgi_temporal_alpha(*v.effects, v.queue.get(), 0.35f);
    v.ssr_enabled = true;  // the SSR captures switch it off first
    v.ssr_thickness = 2.5f;
    // Pushes the viewer's SSR switch and thickness into the effects, so both copies can be checked
    // afterwards.
    apply_ssr_settings(v);
    v.gi_ssr_weight = 0.25f;
    v.camera.orbit_target = {1, 2, 3};
    v.mesh_model = mat4_identity();
    // A marker in element 12 of the model matrix; the capture swaps the scene, so this shows the
    // transform came back.
    v.mesh_model[12] = 4.0f;
    // The handles are kept so the test checks that the same buffer and texture are back, not just
    // look-alikes.
    const WGPUBuffer vb = v.mesh_vertex_buffer.get();
    const WGPUTexture environment = v.environment_texture.get();
    // The forced failure point: with no composite pipeline, everything set above must survive the
    // capture's early return.
    v.comp_pipeline = {};

    auto done = c.capture(v);
    // Stdout capture ends before any ASSERT, because an early return would otherwise leave it
    // running.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(done);
    // The error chain must name the composite pipeline, which shows the capture failed where
    // intended and not while loading.
    EXPECT_NE(done.error().chain().find("comp pipeline"), std::string::npos) << done.error().chain();
    EXPECT_EQ(v.mesh_vertex_buffer.get(), vb);
    // Three indices is the uploaded facing triangle, not the six of the Cornell quad.
    EXPECT_EQ(v.mesh_index_count, 3u);
    EXPECT_EQ(v.camera.orbit_target.y, 2.0f);
    EXPECT_EQ(v.mesh_model[12], 4.0f);
    EXPECT_EQ(v.environment_texture.get(), environment);
    EXPECT_FALSE(v.ssr_scene_loaded);
    EXPECT_TRUE(listed(v, ss::ScreenSpaceEffect::SSAO));
    EXPECT_FALSE(listed(v, ss::ScreenSpaceEffect::SSGI));
    EXPECT_FALSE(listed(v, ss::ScreenSpaceEffect::SSR));
    ASSERT_TRUE(v.effects->ssgi);
    EXPECT_EQ(v.effects->ssgi->settings.radius, 2.25f);
    EXPECT_EQ(v.effects->ssgi->settings.temporal_alpha, 0.35f);
    EXPECT_TRUE(v.ssr_enabled);
    EXPECT_TRUE(v.effects->ssr_enabled);
    EXPECT_EQ(v.ssr_thickness, c.thickness_after);
    EXPECT_EQ(v.gi_ssr_weight, 0.25f);
  }
}

// The SSR captures list SSR for themselves only: on success too the viewer's
// effects are the ones it had.
TEST(CaptureRestore, SsrCapturesLeaveTheEffectListAsFound) {
  // These captures succeed here, so this checks the success path's restore of the effect list.
  const test::ScratchWorkDir scratch;
  for (auto capture : {capture_ssr_glossy, capture_ssr_thickness}) {
    auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 32, 24);
    Viewer& v = *probe.viewer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));
    // Lists SSAO only, so any SSR left in the list afterwards came from the capture.
    ASSERT_TRUE(set_gi_effect_mode(v, true, false, false));
    auto done = capture(v);
    testing::internal::GetCapturedStdout();
    // The error chain is streamed only when the assertion fails, so it is read only from a failed
    // result.
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_TRUE(listed(v, ss::ScreenSpaceEffect::SSAO));
    EXPECT_FALSE(listed(v, ss::ScreenSpaceEffect::SSR));
  }
}

}  // namespace
}  // namespace mervane::viewer
