/*
 * Drives the OIT and TAA commands through the command dispatcher against probe viewers, some
 * carrying a terrain scene that is empty or holds a small ramp DEM, and checks both the printed
 * lines and the state left behind. OIT requests update the viewer's own flags and, when a scene
 * exists, the scene's flags too, with the scene's line printed first. TAA goes to the viewer's own
 * renderer and jitter unless the scene has terrain loaded; in that case the scene builds its own
 * renderer and jitter, and the viewer's status keeps reporting only the viewer's side. Each test
 * builds a fresh probe, so no renderer survives from one test to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dem_files.hpp"
#include "screen_space/taa/jitter.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;
using namespace testing_probe;

using testing_probe::Output;
using testing_probe::captured;

// Runs one command and returns everything it printed to stdout and stderr, so each expectation can
// compare whole lines.
Output run(Viewer& v, const ViewerCmd& command) {
  return captured([&] { execute_viewer_cmd(v, command); });
}

// A viewer whose terrain scene exists; with `loaded` a small ramp DEM is in it.
Probe terrain_viewer(bool loaded) {
  // The static initialiser writes the 16 x 12 ramp DEM once per test process and every later call
  // reuses that path. A failed write is recorded with ADD_FAILURE, but the path is still returned,
  // so the load that follows fails visibly instead of the test stopping here.
  static const fs::path ramp = [] {
    fs::path p = dem_path("oit_taa_ramp.tif");
    if (!write_ramp_dem(p, 16, 12, 10.0f, 1.0f)) ADD_FAILURE() << "cannot write " << p;
    return p;
  }();
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  // With loaded false the path points into a directory that does not exist, so the load fails. The
  // checks below still require a scene to exist, and only then to have no terrain.
  const std::string path = loaded ? ramp.string() : (dem_path("missing") / "none.tif").string();
  run(*p.viewer, cmd::LoadTerrain{path});
  EXPECT_TRUE(p.viewer->terrain_viewer);
  EXPECT_EQ(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain(), loaded);
  return p;
}

// Jitter offset expected at frame index 0 with scale 1. Tests compare against it within 1e-6, and
// the terrain test compares against it scaled by 2.5.
const std::array<float, 2> kFirstOffset{0.0f, -1.0f / 6.0f};

// Runs the same OIT sequence with no scene, an empty scene and a loaded scene. Each starts from
// disabled with mode auto, and the terrain line appears only when a scene exists, loaded or not.
TEST(OitCommands, SwitchTheViewerAndAnyTerrainSceneTerrainLineFirst) {
  struct Case {
    const char* scene;  // "none", "empty" (scene without terrain), "loaded"
  };
  for (const Case c : {Case{"none"}, Case{"empty"}, Case{"loaded"}}) {
    SCOPED_TRACE(c.scene);
    const std::string kind = c.scene;
    Probe p = kind == "none" ? probe_viewer(WGPUTextureFormat_RGBA8Unorm) : terrain_viewer(kind == "loaded");
    Viewer& v = *p.viewer;
    EXPECT_EQ(run(v, cmd::GetOitMode{}).out, "[oit] enabled=false mode=auto\n");
    const Output set = run(v, cmd::SetOitEnabled{true, "weighted"});
    const std::string terrain_line = "[terrain_scene] OIT set: enabled=true mode=weighted\n";
    EXPECT_EQ(set.out, (kind == "none" ? "" : terrain_line) + "[oit] enabled=true mode=weighted\n");
    EXPECT_EQ(set.err, "");
    EXPECT_TRUE(v.oit_enabled);
    EXPECT_EQ(v.oit_mode, "weighted");
    if (v.terrain_viewer) {
      EXPECT_TRUE(v.terrain_viewer->wboit_enabled);
      EXPECT_EQ(v.terrain_viewer->oit_mode, "weighted");
    }
    EXPECT_EQ(run(v, cmd::GetOitMode{}).out, "[oit] enabled=true mode=weighted\n");
    // The mode is stored even while OIT is off, so the next query reports standard rather than the
    // earlier weighted.
    run(v, cmd::SetOitEnabled{false, "standard"});
    EXPECT_EQ(run(v, cmd::GetOitMode{}).out, "[oit] enabled=false mode=standard\n");
    if (v.terrain_viewer) {
      EXPECT_FALSE(v.terrain_viewer->wboit_enabled);
    }
  }
}

// On the viewer path the renderer is created once, sized to the 64 x 48 surface, and is never
// replaced afterwards. Switching on re-arms it, and switching off only disables it.
TEST(TaaCommands, ViewerPathCreatesOneRendererAndRearmsIt) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *p.viewer;

  // Off before any renderer: only the closing line, still no renderer.
  const Output off = run(v, cmd::SetTaaEnabled{false});
  EXPECT_EQ(off.out, "[taa] enabled=false\n");
  EXPECT_FALSE(v.taa);

  EXPECT_EQ(run(v, cmd::SetTaaEnabled{true}).out, "[taa] enabled=true\n");
  ASSERT_TRUE(v.taa);
  EXPECT_EQ(v.taa->width, 64u);
  EXPECT_EQ(v.taa->height, 48u);
  EXPECT_TRUE(v.taa->enabled);
  // A new renderer starts on its first frame with no history, and the jitter starts at frame 0
  // with the first offset.
  EXPECT_TRUE(v.taa->first_frame);
  EXPECT_TRUE(v.taa_jitter.enabled);
  EXPECT_EQ(v.taa_jitter.frame_index, 0u);
  EXPECT_NEAR(v.taa_jitter.offset[0], kFirstOffset[0], 1e-6f);
  EXPECT_NEAR(v.taa_jitter.offset[1], kFirstOffset[1], 1e-6f);
  EXPECT_EQ(run(v, cmd::GetTaaStatus{}).out, "[taa] enabled=true jitter_enabled=true\n");

  // A second switch-on keeps the renderer, re-arms it and restarts the jitter.
  const taa::TaaRenderer* first = v.taa.get();
  // Dirties the renderer and jitter state so the next switch-on can be seen to reset first_frame,
  // the frame index and a changed scale of 3 back to 1.
  v.taa->first_frame = false;
  v.taa_jitter.frame_index = 5;
  v.taa_jitter.scale = 3.0f;
  run(v, cmd::SetTaaEnabled{true});
  EXPECT_EQ(v.taa.get(), first);
  EXPECT_TRUE(v.taa->first_frame);
  EXPECT_EQ(v.taa_jitter.frame_index, 0u);
  EXPECT_EQ(v.taa_jitter.scale, 1.0f);

  // Off keeps the renderer, disabled, and zeroes the jitter.
  run(v, cmd::SetTaaEnabled{false});
  EXPECT_EQ(v.taa.get(), first);
  EXPECT_FALSE(v.taa->enabled);
  EXPECT_FALSE(v.taa_jitter.enabled);
  EXPECT_EQ(v.taa_jitter.offset, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(run(v, cmd::GetTaaStatus{}).out, "[taa] enabled=false jitter_enabled=false\n");
}

// SetTaaParams on the viewer path. The weight is clamped to 0..0.99 (1.5 becomes 0.99, -1 becomes
// 0), and it reads 0.00 whenever no renderer exists, whatever was asked. A negative scale is
// stored as 0. A positive scale turns a disabled jitter on and zero leaves it off, while an
// explicit enable_jitter decides over the scale in either direction.
TEST(TaaCommands, ViewerPathParamsClampAndSwitchTheJitter) {
  struct Case {
    const char* what;
    bool with_renderer;
    cmd::SetTaaParams params;
    const char* line;
    bool jitter_on;
  };
  const Case cases[] = {
      {"weight above range", true, {.history_weight = 1.5f},
       "[taa] params updated: weight=0.99 jitter_scale=1.00 jitter_enabled=false", false},
      {"negative weight", true, {.history_weight = -1.0f},
       "[taa] params updated: weight=0.00 jitter_scale=1.00 jitter_enabled=false", false},
      {"weight without renderer", false, {.history_weight = 0.5f},
       "[taa] params updated: weight=0.00 jitter_scale=1.00 jitter_enabled=false", false},
      {"scale switches a disabled jitter on", false, {.jitter_scale = 2.0f},
       "[taa] params updated: weight=0.00 jitter_scale=2.00 jitter_enabled=true", true},
      {"zero scale leaves it off", false, {.jitter_scale = 0.0f},
       "[taa] params updated: weight=0.00 jitter_scale=0.00 jitter_enabled=false", false},
      {"negative scale stores 0", false, {.jitter_scale = -4.0f},
       "[taa] params updated: weight=0.00 jitter_scale=0.00 jitter_enabled=false", false},
      {"explicit disable wins over the scale", false, {.jitter_scale = 2.0f, .enable_jitter = false},
       "[taa] params updated: weight=0.00 jitter_scale=2.00 jitter_enabled=false", false},
      {"explicit enable", false, {.enable_jitter = true},
       "[taa] params updated: weight=0.00 jitter_scale=1.00 jitter_enabled=true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
    Viewer& v = *p.viewer;
    // Creating and then disabling leaves a renderer that exists but is off, with the jitter off,
    // so the weight cases reach the clamp.
    if (c.with_renderer) {
      run(v, cmd::SetTaaEnabled{true});
      run(v, cmd::SetTaaEnabled{false});
    }
    const Output o = run(v, c.params);
    EXPECT_EQ(o.out, std::string(c.line) + "\n");
    EXPECT_EQ(v.taa_jitter.enabled, c.jitter_on);
    // When the jitter is on, the offset must equal the jitter function at its current frame index,
    // which already includes the new scale. When it is off, the offset must be zero.
    const std::array<float, 2> expected =
        c.jitter_on ? taa::jitter_offset(v.taa_jitter, v.taa_jitter.frame_index) : std::array<float, 2>{};
    EXPECT_EQ(v.taa_jitter.offset, expected);
    // The status reports the renderer and the jitter apart.
    const bool renderer_on = v.taa && v.taa->enabled;
    EXPECT_EQ(run(v, cmd::GetTaaStatus{}).out, std::string("[taa] enabled=") + (renderer_on ? "true" : "false") +
                                                   " jitter_enabled=" + (c.jitter_on ? "true" : "false") + "\n");
  }
}

// With loaded terrain the scene takes the whole TAA path. It creates its own renderer at the
// 1920x1080 it assumes before its first frame and prints its lines before the viewer's line. The
// viewer's renderer stays null and its jitter stays off, so the status query reports false, false
// even though TAA is active in the scene.
TEST(TaaCommands, LoadedTerrainTakesTheTerrainPathStatusStaysOnTheViewer) {
  Probe p = terrain_viewer(true);
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  const Output on = run(v, cmd::SetTaaEnabled{true});
  // The scene has drawn no frame yet, so it does not know its size.
  EXPECT_EQ(on.out,
            "[terrain_taa] TAA renderer initialized (1920x1080)\n"
            "[terrain_taa] TAA enabled with jitter\n"
            "[taa] enabled=true\n");
  EXPECT_EQ(on.err, "");
  ASSERT_TRUE(scene.taa);
  EXPECT_TRUE(scene.taa->enabled && scene.taa->first_frame);
  EXPECT_TRUE(scene.taa_jitter.enabled);
  EXPECT_NEAR(scene.taa_jitter.offset[1], kFirstOffset[1], 1e-6f);
  // The scene's renders take the jitter into their projection.
  ASSERT_TRUE(scene.jitter);
  EXPECT_EQ(*scene.jitter, scene.taa_jitter.offset);
  EXPECT_FALSE(v.taa);
  EXPECT_FALSE(v.taa_jitter.enabled);
  EXPECT_EQ(run(v, cmd::GetTaaStatus{}).out, "[taa] enabled=false jitter_enabled=false\n");

  // A second switch-on makes no new renderer.
  EXPECT_EQ(run(v, cmd::SetTaaEnabled{true}).out, "[terrain_taa] TAA enabled with jitter\n[taa] enabled=true\n");

  // Terrain params: weight and scale only; enable_jitter is ignored there.
  const Output params = run(v, cmd::SetTaaParams{.history_weight = 1.5f, .jitter_scale = 2.5f, .enable_jitter = false});
  EXPECT_EQ(params.out, "[terrain_taa] params updated: weight=0.99 jitter_scale=2.50\n");
  EXPECT_TRUE(scene.taa_jitter.enabled);
  EXPECT_EQ(scene.taa_jitter.offset, taa::jitter_offset(scene.taa_jitter, scene.taa_jitter.frame_index));
  ASSERT_TRUE(scene.jitter);
  EXPECT_EQ(*scene.jitter, scene.taa_jitter.offset);
  EXPECT_NEAR((*scene.jitter)[1], 2.5f * kFirstOffset[1], 1e-6f);
  EXPECT_EQ(v.taa_jitter.scale, 1.0f);

  // Switching off keeps the scene's renderer but disables it, turns the jitter off and clears the
  // projection jitter.
  EXPECT_EQ(run(v, cmd::SetTaaEnabled{false}).out, "[terrain_taa] TAA disabled\n[taa] enabled=false\n");
  EXPECT_TRUE(scene.taa);
  EXPECT_FALSE(scene.taa->enabled);
  EXPECT_FALSE(scene.taa_jitter.enabled);
  EXPECT_FALSE(scene.jitter);
  // A scale change while the jitter is off leaves the projection unjittered.
  run(v, cmd::SetTaaParams{.jitter_scale = 3.0f});
  EXPECT_FALSE(scene.jitter);
}

// A scene without terrain does not take TAA: the viewer creates its renderer, and the weight of
// 0.5 lies in range so it is reported unchanged.
TEST(TaaCommands, SceneWithoutTerrainLeavesTaaOnTheViewerPath) {
  Probe p = terrain_viewer(false);
  Viewer& v = *p.viewer;
  EXPECT_EQ(run(v, cmd::SetTaaEnabled{true}).out, "[taa] enabled=true\n");
  EXPECT_TRUE(v.taa);
  EXPECT_FALSE(v.terrain_viewer->taa);
  EXPECT_EQ(run(v, cmd::SetTaaParams{.history_weight = 0.5f}).out,
            "[taa] params updated: weight=0.50 jitter_scale=1.00 jitter_enabled=true\n");
}

// Params on the terrain path before any renderer exists report weight 0.00, and a zero scale
// leaves the scene's jitter off.
TEST(TaaCommands, TerrainParamsWithoutRendererReportZeroWeight) {
  Probe p = terrain_viewer(true);
  Viewer& v = *p.viewer;
  EXPECT_EQ(run(v, cmd::SetTaaParams{.history_weight = 0.5f, .jitter_scale = 0.0f}).out,
            "[terrain_taa] params updated: weight=0.00 jitter_scale=0.00\n");
  EXPECT_FALSE(v.terrain_viewer->taa_jitter.enabled);
}

// A surface width of 2^20 makes renderer creation fail its size check. The command still prints
// its enabled=true line on stdout, while stderr carries the error; no renderer is kept and the
// viewer's jitter stays off.
TEST(TaaCommands, AFailedCreationPrintsTheErrorAndKeepsTheJitter) {
  // A surface wider than any device allows: the size check refuses it.
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  v.surface_config.width = 1u << 20;
  const Output o = run(v, cmd::SetTaaEnabled{true});
  EXPECT_EQ(o.out, "[taa] enabled=true\n");
  EXPECT_EQ(o.err.rfind("[taa] Failed to create TAA renderer: ", 0), 0u) << o.err;
  EXPECT_FALSE(v.taa);
  EXPECT_FALSE(v.taa_jitter.enabled);
}

}  // namespace
}  // namespace mervane::viewer
