/*
 * Drives the terrain scene through execute_terrain_command and pins down what each command prints,
 * stores and clamps, then checks the camera and uniform math, frame rendering and the depth
 * target. Most tests start from probe_viewer, may load the ramp DEM through LoadTerrain, and issue
 * commands via run, which captures stdout and stderr so whole log lines can be compared.
 * Parameters live in the viewer's terrain_viewer, so later commands and frames see what earlier
 * ones stored. The frame tests run begin_frame, rendering and finish_frame, then read pixels back
 * from the surface and snapshot textures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/readback.hpp"
#include "dem_files.hpp"
#include "viewer_probe.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/scene_camera.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/frame/screen.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;
using terrain_scene::execute_terrain_command;
using namespace testing_probe;

// Result of one command: whether the terrain executor took it, and everything it printed to each
// stream.
struct Output {
  bool handled = false;
  std::string out, err;
};

// Capture starts before the call and ends after it, so every line the command prints lands in the
// result rather than the test log; a silent command gives empty strings.
Output run(Viewer& v, const ViewerCmd& command) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Output o;
  o.handled = execute_terrain_command(v, command);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// One 40 x 30 ramp DEM (heights 100 .. 129) shared by the tests.
const fs::path& ramp_dem() {
  // The function-local static writes the file on the first call only, and later calls reuse the
  // path. A failed write is flagged but the path is still returned, so the loads that follow fail
  // with their own message.
  static const fs::path path = [] {
    fs::path p = dem_path("ramp.tif");
    if (!write_ramp_dem(p, 40, 30, 100.0f, 1.0f)) ADD_FAILURE() << "cannot write " << p;
    return p;
  }();
  return path;
}

// The line GetTerrainParams prints right after a load, before any parameter has changed.
const std::string kLoadedParams =
    "[terrain] phi=135.0 theta=45.0 radius=60 fov=55.0 | sun_az=135.0 sun_el=35.0 intensity=1.00 ambient=0.30 | "
    "zscale=1.00 shadow=0.50\n";

// EXPECT rather than ASSERT because the helper returns a value; the captured stderr is attached to
// explain a failed load.
Probe loaded_viewer(uint32_t w = 64, uint32_t h = 48) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, w, h);
  const Output o = run(*p.viewer, cmd::LoadTerrain{ramp_dem().string()});
  EXPECT_TRUE(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain()) << o.err;
  return p;
}

TEST(TerrainCommands, WithoutSceneOnlyTheSkyTakesEffect) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  // Commands that need a loaded terrain. With no scene, each must be accepted and print nothing.
  const ViewerCmd quiet[] = {cmd::SetTerrainCamera{1, 2, 3, 4}, cmd::SetTerrainSun{1, 2, 3},
                             cmd::SetTerrain{.theta = 30.0f}, cmd::GetTerrainParams{},
                             cmd::SetTerrainPbr{.sky = ViewerSkyConfig{.enabled = false}}};
  // Sky starts on, so the SetTerrainPbr above turning it off shows that the sky part applies to
  // the viewer even without a scene.
  ASSERT_TRUE(v.sky_enabled);
  for (const ViewerCmd& c : quiet) {
    const Output o = run(v, c);
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
  }
  EXPECT_FALSE(v.sky_enabled);
  // None of these commands creates a terrain scene.
  EXPECT_FALSE(v.terrain_viewer);
  const Output sky = run(v, cmd::SetTerrainPbr{.sky = ViewerSkyConfig{.enabled = true, .turbidity = 3.25f,
                                                                       .ground_albedo = 0.125f, .sun_intensity = 9.0f,
                                                                       .sky_exposure = 1.5f}});
  // The expected text shows 3.25 as 3.2 and 0.125 as 0.12, so these exact ties round down. The sun
  // intensity goes into the viewer's own field.
  EXPECT_EQ(sky.out, "[terrain] Sky enabled: turbidity=3.2 ground_albedo=0.12 exposure=1.50\n");
  EXPECT_TRUE(v.sky_enabled);
  EXPECT_EQ(v.sky_sun_intensity, 9.0f);
  // execute_terrain_command returns false for a command outside the terrain set.
  EXPECT_FALSE(execute_terrain_command(v, cmd::LoadBundle{"x"}));
}

TEST(TerrainCommands, LoadLinesAndTheParametersALoadSets) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  const std::string path = ramp_dem().string();
  const Output o = run(*p.viewer, cmd::LoadTerrain{path});
  EXPECT_TRUE(o.handled);
  // A successful load prints four stdout lines: the entry with the path, the height range 100 to
  // 129, the raster size with its domain, and the path again.
  EXPECT_EQ(o.out, "[terrain] LoadTerrain handler entry, path=" + path +
                       "\n[terrain] Height range: 100.0 to 129.0 (range: 29.0)\n"
                       "[terrain] Loaded 40x30 DEM, domain: 100.0..129.0\n[terrain] Loaded: " + path + "\n");
  EXPECT_EQ(o.err,
            "[DEBUG LoadTerrain] Creating new terrain_viewer\n[DEBUG LoadTerrain] terrain_viewer created successfully\n"
            "[DEBUG LoadTerrain] terrain_viewer has_terrain=true\n");
  const auto& t = *p.viewer->terrain_viewer->terrain;
  // The grid side is min(40, 30) = 30 vertices. That gives 29 x 29 cells of two triangles with
  // three indices each: 6 x 841 = 5046.
  EXPECT_EQ(t.index_count, 6u * 29 * 29);
  // Heights stay at raster resolution, 40 x 30 = 1200, independent of the mesh side.
  EXPECT_EQ(t.heights.size(), 1200u);
  EXPECT_EQ(run(*p.viewer, cmd::GetTerrainParams{}).out, kLoadedParams);
  const Output again = run(*p.viewer, cmd::LoadTerrain{path});
  // A second load reuses the existing scene; 49 is the length of the expected message.
  EXPECT_EQ(again.err.substr(0, 49), "[DEBUG LoadTerrain] terrain_viewer already exists");
}

TEST(TerrainCommands, FailedLoadKeepsTheTerrainAndItsParameters) {
  Probe p = loaded_viewer();
  Viewer& v = *p.viewer;
  // 777 is a marker that must survive every failed load below.
  run(v, cmd::SetTerrain{.radius = 777.0f});
  const fs::path rgb = dem_path("rgb3.tif");
  ASSERT_TRUE(write_dem(rgb, {.bits = 8, .format = SAMPLEFORMAT_UINT, .spp = 3}, std::vector<uint8_t>(36, 1)));
  const fs::path missing = dem_path("missing.tif");
  struct Case {
    fs::path path;
    std::string message;
  };
  // The reader refuses a raster with three samples per pixel, and a missing path reports the
  // system's error text.
  const Case cases[] = {{rgb, "raster has 3 samples per pixel; one is needed"},
                        {missing, "No such file or directory"}};
  for (const Case& c : cases) {
    const Output o = run(v, cmd::LoadTerrain{c.path.string()});
    EXPECT_TRUE(o.handled);
    // A failed load prints only the entry line on stdout; the failure itself goes to stderr.
    EXPECT_EQ(o.out, "[terrain] LoadTerrain handler entry, path=" + c.path.string() + "\n");
    EXPECT_NE(o.err.find("[terrain] Failed to load " + c.path.string() + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Both the previous 40-wide terrain and the marker radius are kept.
    EXPECT_EQ(v.terrain_viewer->terrain->width, 40u);
    EXPECT_EQ(v.terrain_viewer->params.radius, 777.0f);
  }
  fs::remove(rgb);
}

TEST(TerrainCommands, SetTerrainClampsEverySuppliedField) {
  Probe p = loaded_viewer();
  Viewer& v = *p.viewer;
  // Each field lies outside its range: theta clamps to 85, radius to 100, fov to 120, sun
  // elevation to -90, a NaN intensity to 0, ambient to 1, zscale to 0.01 and shadow to 0. The
  // background is stored as given.
  const Output o = run(v, cmd::SetTerrain{.theta = 90.0f, .radius = 10.0f, .fov = 200.0f, .sun_elevation = -100.0f,
                                          .sun_intensity = std::nanf(""), .ambient = 2.0f, .zscale = 0.0f,
                                          .shadow = -1.0f, .background = Floats3{0.1f, 0.2f, 0.3f}});
  EXPECT_EQ(o.out,
            "[terrain] phi=135.0 theta=85.0 radius=100 fov=120.0 | sun_az=135.0 sun_el=-90.0 intensity=0.00 "
            "ambient=1.00 | zscale=0.01 shadow=0.00\n");
  const auto& params = v.terrain_viewer->params;
  EXPECT_EQ(params.background, (Floats3{0.1f, 0.2f, 0.3f}));
  // Not supplied, so the default water level stays.
  EXPECT_EQ(params.water_level, -999999.0f);
  // The other ends of the ranges: theta 5, radius 50000, fov 10.
  run(v, cmd::SetTerrain{.theta = 1.0f, .radius = 60000.0f, .fov = 5.0f});
  EXPECT_EQ(params.theta, 5.0f);
  EXPECT_EQ(params.radius, 50000.0f);
  EXPECT_EQ(params.fov, 10.0f);
  EXPECT_EQ(params.zscale, 0.01f);  // not supplied: kept
}

TEST(TerrainCommands, CameraAndSunLines) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  // A scene whose load failed: the lines print, nothing is stored.
  run(v, cmd::LoadTerrain{dem_path("none.tif").string()});
  // A load that fails while no scene exists still creates terrain_viewer, holding default
  // parameters but no terrain.
  ASSERT_TRUE(v.terrain_viewer);
  const auto defaults = v.terrain_viewer->params;
  // Without terrain, the camera and sun lines echo their arguments unclamped (fov 500, intensity
  // rounded to 2.35) and store nothing.
  const Output cam = run(v, cmd::SetTerrainCamera{10.0f, 0.0f, 1.0f, 500.0f});
  EXPECT_EQ(cam.out, "[terrain] Camera: phi=10.0\u00b0 theta=0.0\u00b0 r=1.0 fov=500.0\u00b0\n");
  const Output sun = run(v, cmd::SetTerrainSun{200.0f, -5.0f, 2.345f});
  EXPECT_EQ(sun.out, "[terrain] Sun: az=200.0\u00b0 el=-5.0\u00b0 int=2.35\n");
  EXPECT_EQ(v.terrain_viewer->params.radius, defaults.radius);
  EXPECT_EQ(v.terrain_viewer->params.sun_azimuth, defaults.sun_azimuth);
  // GetTerrainParams is silent while no terrain is loaded.
  EXPECT_EQ(run(v, cmd::GetTerrainParams{}).out, "");

  // With a terrain: the camera is clamped like SetTerrain, the sun is stored as given.
  run(v, cmd::LoadTerrain{ramp_dem().string()});
  // After the load, the same camera values clamp like SetTerrain: theta 0 to 5, radius 1 to 100,
  // fov 500 to 120. Phi 10 is already inside its range.
  run(v, cmd::SetTerrainCamera{10.0f, 0.0f, 1.0f, 500.0f});
  // The sun values are stored as given, elevation -5 included.
  run(v, cmd::SetTerrainSun{200.0f, -5.0f, 2.345f});
  EXPECT_EQ(run(v, cmd::GetTerrainParams{}).out,
            "[terrain] phi=10.0 theta=5.0 radius=100 fov=120.0 | sun_az=200.0 sun_el=-5.0 intensity=2.35 "
            "ambient=0.30 | zscale=1.00 shadow=0.50\n");
  // Non-finite values must not reach the orbit: phi keeps 10 and the other fields stay finite.
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    run(v, cmd::SetTerrainCamera{bad, bad, bad, bad});
    run(v, cmd::SetTerrain{.phi = bad, .theta = bad, .radius = bad, .fov = bad});
  }
  const auto& params = v.terrain_viewer->params;
  EXPECT_EQ(params.phi, 10.0f);
  EXPECT_TRUE(std::isfinite(params.theta) && std::isfinite(params.radius) && std::isfinite(params.fov));
}

TEST(TerrainCommands, PbrSettingsStoreTheirClampsAndWords) {
  Probe p = loaded_viewer();
  Viewer& v = *p.viewer;
  const auto& cfg = v.terrain_viewer->pbr_config;
  // "PCF" is stored in lower case, a 100-pixel shadow map is raised to 512, and an msaa of 2 shows
  // as 1 in the printed summary.
  const Output o = run(v, cmd::SetTerrainPbr{.enabled = true, .shadow_technique = std::string("PCF"),
                                             .shadow_map_res = 100u, .msaa = 2u});
  EXPECT_EQ(o.out, "[terrain_pbr] updated: PBR: ON | shadow=pcf res=512 | IBL=1.00 exp=1.00 | msaa=1 normal=1.00 | "
                   "tonemap=aces\n");
  // Out-of-set words and numbers. The expected values show "foo" keeping pcf, "Hard" ending as
  // soft, "filmic" as aces and "HIGH" quality as 16. Samples 0 rises to 1, steps 100 falls to 64,
  // white point 0 rises to 0.1, temperature 1 to 2000, tint 3 falls to 1, and f-stop 100 falls to
  // 22. An msaa of 4 is kept.
  run(v, cmd::SetTerrainPbr{.shadow_technique = std::string("foo"), .msaa = 4u,
                            .sun_visibility = ViewerSunVisConfig{.enabled = true, .mode = "Hard", .samples = 0,
                                                                 .steps = 100},
                            .materials = ViewerMaterialLayerConfig{.rock_enabled = true},
                            .tonemap = ViewerTonemapConfig{.operator_ = "filmic", .white_point = 0.0f,
                                                           .white_balance_enabled = true, .temperature = 1.0f,
                                                           .tint = 3.0f},
                            .dof = ViewerDofConfig{.enabled = false, .f_stop = 100.0f, .quality = "HIGH"}});
  EXPECT_EQ(cfg.shadow_technique, "pcf");
  EXPECT_EQ(cfg.msaa, 4u);
  EXPECT_EQ(cfg.sun_visibility.mode, "soft");
  EXPECT_EQ(cfg.sun_visibility.samples, 1u);
  EXPECT_EQ(cfg.sun_visibility.steps, 64u);
  EXPECT_EQ(cfg.tonemap.operator_, "aces");
  EXPECT_EQ(cfg.tonemap.white_point, 0.1f);
  EXPECT_TRUE(cfg.tonemap.white_balance_enabled);
  EXPECT_EQ(cfg.tonemap.temperature, 2000.0f);
  EXPECT_EQ(cfg.tonemap.tint, 1.0f);
  EXPECT_EQ(cfg.dof.f_stop, 22.0f);
  // Blur strength follows the clamped f-stop as 1.4 / f_stop x 50, here about 3.18.
  EXPECT_EQ(cfg.dof.blur_strength, 1.4f / 22.0f * 50.0f);
  EXPECT_EQ(cfg.dof.quality, 16u);
  // Only the depth of field is supplied; the settings from the previous call remain.
  const Output summary = run(v, cmd::SetTerrainPbr{.dof = ViewerDofConfig{.f_stop = 2.8f, .tilt_pitch = 90.0f}});
  // 1.4 / 2.8 x 50 = 25.
  EXPECT_EQ(cfg.dof.blur_strength, 25.0f);
  // The tilt is given in degrees and stored in radians: 90 degrees is pi / 2.
  EXPECT_FLOAT_EQ(cfg.dof.tilt_pitch, 1.5707964f);
  // The summary gains sun_vis and materials sections once those are enabled; depth of field does
  // not appear in it.
  EXPECT_EQ(summary.out, "[terrain_pbr] updated: PBR: ON | shadow=pcf res=512 | IBL=1.00 exp=1.00 | msaa=4 "
                         "normal=1.00 | sun_vis=soft samples=1 steps=64 | materials: snow=false rock=true | "
                         "tonemap=aces\n");
}


// ---- camera and uniforms ----

std::array<float, 4> clip_of(const Mat4& m, const Vec3& p) {
  // Multiplies m by the point (x, y, z, 1) row by row, giving clip coordinates before the divide
  // by w.
  std::array<float, 4> c{};
  for (int r = 0; r < 4; ++r) c[r] = at(m, r, 0) * p.x + at(m, r, 1) * p.y + at(m, r, 2) * p.z + at(m, r, 3);
  return c;
}

TEST(TerrainCamera, OrbitLooksAtTheCentreAndJitterScalesWithDepth) {
  terrain_scene::TerrainViewerParams params;
  params.radius = 100.0f;
  params.phi = 0.0f;
  params.theta = 45.0f;
  params.zscale = 2.0f;
  // Arguments after params: raster 40 x 30, heights 100 to 129, a 100 x 50 viewport, the non-PBR
  // path and no jitter.
  const auto c = terrain_scene::terrain_camera(params, 40, 30, 100.0f, 129.0f, 100, 50, false, std::nullopt);
  EXPECT_FLOAT_EQ(c.terrain_width, 40.0f);
  // On the non-PBR path, z_param = zscale x height range x 1000 / terrain width = 2 x 29 x 1000 /
  // 40 = 1450.
  EXPECT_FLOAT_EQ(c.z_param, 2.0f * 29.0f * 1000.0f / 40.0f);
  EXPECT_NEAR(c.height_extent, 58.0f, 1e-3f);  // zscale x h_range on both paths
  // The centre of a 40 x 30 raster: x over its width, z over its height.
  EXPECT_FLOAT_EQ(c.extent_x, 40.0f);
  EXPECT_FLOAT_EQ(c.extent_z, 30.0f);
  EXPECT_NEAR(c.target.x, 20.0f, 1e-4f);
  // The target sits at half the height extent, 58 / 2 = 29.
  EXPECT_NEAR(c.target.y, 29.0f, 1e-3f);
  EXPECT_NEAR(c.target.z, 15.0f, 1e-4f);
  // Phi 0 places the eye along +x from the target. Theta 45 splits radius 100 into 70.71
  // horizontally and 70.71 upwards, with no z offset.
  EXPECT_NEAR(c.eye.x, 20.0f + 70.710678f, 1e-3f);
  EXPECT_NEAR(c.eye.y, 29.0f + 70.710678f, 1e-3f);
  EXPECT_NEAR(c.eye.z, 15.0f, 1e-4f);
  // The target projects to the clip centre, with a depth strictly between 0 and 1.
  const auto centre = clip_of(c.view_proj, c.target);
  EXPECT_NEAR(centre[0] / centre[3], 0.0f, 1e-5f);
  EXPECT_NEAR(centre[1] / centre[3], 0.0f, 1e-5f);
  EXPECT_GT(centre[2] / centre[3], 0.0f);
  EXPECT_LT(centre[2] / centre[3], 1.0f);

  const auto pbr = terrain_scene::terrain_camera(params, 40, 30, 100.0f, 129.0f, 100, 50, true, std::nullopt);
  // On the PBR path z_param is zscale itself, while the height extent stays 58.
  EXPECT_FLOAT_EQ(pbr.z_param, 2.0f);
  EXPECT_FLOAT_EQ(pbr.height_extent, 58.0f);

  // A jitter of (1, -2) pixels on the 100 x 50 viewport.
  const auto j = terrain_scene::terrain_camera(params, 40, 30, 100.0f, 129.0f, 100, 50, false,
                                               std::array<float, 2>{1.0f, -2.0f});
  for (const Vec3& p : {c.target, c.eye, Vec3{0, 0, 0}, Vec3{40, 10, 40}}) {
    const auto a = clip_of(c.view_proj, p), b = clip_of(j.view_proj, p);
    // Each point's clip x and y shift by 2 x jitter / viewport side times its clip z: 0.02 z in x
    // and -0.08 z in y. w stays unchanged.
    EXPECT_NEAR(b[0] - a[0], 2.0f * 1.0f / 100.0f * a[2], 1e-3f);
    EXPECT_NEAR(b[1] - a[1], 2.0f * -2.0f / 50.0f * a[2], 1e-3f);
    EXPECT_FLOAT_EQ(b[3], a[3]);
  }
  const auto sun = c.sun_dir;  // azimuth 135, elevation 35
  // The y component is sin 35 degrees. At azimuth 135, x and z have equal size and opposite signs,
  // with x positive.
  EXPECT_NEAR(sun.y, std::sin(35.0f * 0.017453292f), 1e-6f);
  EXPECT_NEAR(sun.x, -sun.z, 1e-6f);
  EXPECT_GT(sun.x, 0.0f);

  // The uniforms copy the camera's matrix. terrain_params packs the minimum height 100, range 29,
  // width 40 and z_param.
  const auto u = terrain_scene::terrain_uniforms(c, params, 100.0f);
  EXPECT_EQ(u.view_proj, c.view_proj);
  EXPECT_EQ(u.terrain_params, (std::array<float, 4>{100.0f, 29.0f, 40.0f, c.z_param}));
  // Default intensity 1, ambient 0.3 and shadow 0.5, plus the default water level.
  EXPECT_EQ(u.lighting, (std::array<float, 4>{1.0f, 0.3f, 0.5f, -999999.0f}));
  EXPECT_EQ(u.background, (std::array<float, 4>{0.5f, 0.7f, 0.9f, 0.0f}));
  EXPECT_EQ(u.water_color, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.0f}));
  // Before any camera exists: an identity matrix, a fixed sun direction, and 1 in the z_param
  // slot.
  const auto initial = terrain_scene::initial_terrain_uniforms(100.0f, 129.0f, 40);
  EXPECT_EQ(initial.view_proj, mat4_identity());
  EXPECT_EQ(initial.sun_dir, (std::array<float, 4>{0.5f, 0.8f, 0.3f, 0.0f}));
  EXPECT_EQ(initial.terrain_params, (std::array<float, 4>{100.0f, 29.0f, 40.0f, 1.0f}));
}

// ---- frames ----

std::vector<uint8_t> pixels_of(const Viewer& v, WGPUTexture texture) {
  // Reads the whole texture back at its own size and format; a failed read is flagged and yields
  // an empty vector.
  auto px = read_texture_tight(v.device.get(), v.queue.get(), texture, wgpuTextureGetWidth(texture),
                               wgpuTextureGetHeight(texture), wgpuTextureGetFormat(texture));
  EXPECT_TRUE(px);
  return px ? *px : std::vector<uint8_t>{};
}

std::array<int, 3> rgb_at(const std::vector<uint8_t>& px, uint32_t width, uint32_t x, uint32_t y) {
  // Four bytes per pixel in tightly packed rows: pixel (1, 2) of a 96-wide image starts at (2 x 96
  // + 1) x 4 = 772.
  const size_t i = (size_t{y} * width + x) * 4;
  return {px[i], px[i + 1], px[i + 2]};
}

// Within one unit a channel: clears of 0.7 may round either way.
bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 1) return false;
  return true;
}

// While a terrain is loaded, drags, the wheel and held keys steer its orbit
// (degrees) within its limits; the wheel and keys leave the controller alone.
TEST(TerrainCamera, MouseWheelAndKeysSteerTheOrbitWithinItsLimits) {
  Probe p = loaded_viewer();
  Viewer& v = *p.viewer;
  auto& params = v.terrain_viewer->params;
  struct Case {
    const char* name;
    std::function<void()> act;
    float phi, theta, radius;
  };
  // Expected orbit after each action from phi 135, theta 45, radius 1000. A wheel of 10 scales the
  // radius by exp(-0.5), about 606.5, and large wheels stop at 100 and 50000. A 100 x 20 drag adds
  // 30 to phi and removes 6 from theta, 0.3 degree per pixel, and theta stops at 5 and 85.
  const Case cases[] = {
      {"wheel in", [&] { zoom_scene_cameras(v, 10.0f); }, 135.0f, 45.0f, 1000.0f * std::exp(-0.5f)},
      {"wheel far in", [&] { zoom_scene_cameras(v, 1000.0f); }, 135.0f, 45.0f, 100.0f},
      {"wheel far out", [&] { zoom_scene_cameras(v, -1000.0f); }, 135.0f, 45.0f, 50000.0f},
      {"drag", [&] { rotate_scene_cameras(v, 100.0f, 20.0f); }, 165.0f, 39.0f, 1000.0f},
      {"drag up", [&] { rotate_scene_cameras(v, 0.0f, -1000.0f); }, 135.0f, 85.0f, 1000.0f},
      {"drag down", [&] { rotate_scene_cameras(v, 0.0f, 1000.0f); }, 135.0f, 5.0f, 1000.0f},
      {"keys W D E", [&] {
         // Over one second, W, D and E move phi by +2, theta by -2 and the radius by -20.
         v.held_keys = {Key::W, Key::D, Key::E};
         update_camera_controller(v, 1.0f);
       }, 137.0f, 43.0f, 980.0f},
      {"shift doubles", [&] {
         // With shift held, ArrowDown and Q move theta by +4 and the radius by +40, twice the
         // plain step.
         v.held_keys = {Key::ArrowDown, Key::Q};
         v.shift_held = true;
         update_camera_controller(v, 1.0f);
       }, 135.0f, 49.0f, 1040.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same orbit with no held keys, so no case builds on another.
    params.phi = 135.0f, params.theta = 45.0f, params.radius = 1000.0f;
    v.held_keys.clear();
    v.shift_held = false;
    // The controller's state before the action, kept to show that the wheel and keys leave it
    // alone.
    const float distance = v.camera.orbit_distance;
    const Vec3 fly = v.camera.fly_position;
    c.act();
    EXPECT_NEAR(params.phi, c.phi, 1e-4);
    EXPECT_NEAR(params.theta, c.theta, 1e-4);
    EXPECT_NEAR(params.radius, c.radius, 1e-2);
    EXPECT_EQ(v.camera.orbit_distance, distance);
    EXPECT_EQ(v.camera.fly_position.x, fly.x);
  }
  // A drag turns the controller's active camera as well.
  const float yaw = v.camera.orbit_yaw;
  rotate_scene_cameras(v, 10.0f, 0.0f);
  // A 10-pixel drag lowers the controller's orbit_yaw by 0.05.
  EXPECT_FLOAT_EQ(v.camera.orbit_yaw, yaw - 0.05f);
}

TEST(TerrainFrame, ScreenAndSnapshotShowTheTerrainOverTheBackground) {
  Probe p = loaded_viewer(96, 64);
  Viewer& v = *p.viewer;
  run(v, cmd::SetTerrain{.radius = 150.0f});
  const fs::path out = dem_path("snap.png");
  // Requests an 80 x 120 snapshot, portrait, while the window is landscape at 96 x 64.
  v.snapshot_request = out.string();
  v.config.snapshot_width = 80;
  v.config.snapshot_height = 120;  // another aspect than the window's
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FrameStatus failure{};
  // The frame runs step by step rather than through render_frame, so the snapshot texture can be
  // cloned before finish_frame.
  auto frame = begin_frame(v, failure);
  ASSERT_TRUE(frame);
  render_overlays_and_terrain(v, *frame, render_geometry_and_lighting(v, frame->encoder.get()));
  ASSERT_TRUE(v.snapshot_texture);
  gpu::Texture snapshot = v.snapshot_texture.clone();
  finish_frame(v, *frame);
  const std::string stdout_text = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(stdout_text.find("Saved snapshot to " + out.string()), std::string::npos);
  // The target is the centre of 40 x 30, with y = 29 / 2 = 14.5 at zscale 1.
  EXPECT_NE(stdout_text.find("[render] Camera center: (20.0, 14.5, 15.0)"), std::string::npos) << stdout_text;
  EXPECT_TRUE(fs::exists(out));
  fs::remove(out);

  // The default background 0.5, 0.7, 0.9 at 255 per unit gives 127.5, 178.5 and 229.5, expected
  // here rounded up.
  const std::array<int, 3> background{128, 179, 230};
  const auto on_screen = pixels_of(v, p.surface->last.get());
  const auto snap = pixels_of(v, snapshot.get());
  struct Image {
    const std::vector<uint8_t>* px;
    uint32_t w, h;
  };
  // Both images must show background at all four corners and terrain at the centre.
  for (const Image& im : {Image{&on_screen, 96, 64}, Image{&snap, 80, 120}}) {
    for (auto [x, y] : {std::pair{0u, 0u}, {im.w - 1, 0u}, {0u, im.h - 1}, {im.w - 1, im.h - 1}})
      EXPECT_TRUE(near(rgb_at(*im.px, im.w, x, y), background)) << x << "," << y;
    const auto centre = rgb_at(*im.px, im.w, im.w / 2, im.h / 2);
    EXPECT_FALSE(near(centre, background));
    EXPECT_GT(centre[1], centre[2]);  // green land, not sky
  }

  // The snapshot's camera (its own aspect) never reaches the on-screen pass.
  v.snapshot_request.reset();
  // With no snapshot, a second frame must give identical screen pixels.
  ASSERT_EQ(render_frame(v), FrameStatus::Ok);
  EXPECT_EQ(pixels_of(v, p.surface->last.get()), on_screen);
}

TEST(TerrainFrame, WithoutTerrainNothingIsRecorded) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  run(*p.viewer, cmd::LoadTerrain{dem_path("none.tif").string()});
  auto& scene = *p.viewer->terrain_viewer;
  auto encoder = gpu::create_command_encoder(p.viewer->device.get(), "test").value();
  testing::internal::CaptureStderr();
  // Neither render path records without terrain; only render_to_texture logs, and neither creates
  // a depth texture.
  EXPECT_FALSE(terrain_scene::render_to_screen(scene, encoder.get(), nullptr, 64, 48, 0));
  EXPECT_FALSE(terrain_scene::render_to_texture(scene, encoder.get(), WGPUTextureFormat_RGBA8Unorm, 64, 48, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[DEBUG render_to_texture ENTRY] 64x48\n[DEBUG render_to_texture] No terrain, returning None\n");
  EXPECT_FALSE(scene.depth_texture);
}

TEST(TerrainFrame, DepthTargetFollowsTheSizeOnly) {
  Probe p = loaded_viewer();
  auto& scene = *p.viewer->terrain_viewer;
  // The same size keeps the same texture; a new width replaces it.
  ASSERT_TRUE(terrain_scene::ensure_depth_target(scene, 64, 48));
  const WGPUTexture first = scene.depth_texture.get();
  ASSERT_TRUE(terrain_scene::ensure_depth_target(scene, 64, 48));
  EXPECT_EQ(scene.depth_texture.get(), first);
  ASSERT_TRUE(terrain_scene::ensure_depth_target(scene, 32, 48));
  EXPECT_EQ(wgpuTextureGetWidth(scene.depth_texture.get()), 32u);
}

}  // namespace
}  // namespace mervane::viewer
