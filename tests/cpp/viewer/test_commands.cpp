/*
 * Runs viewer commands through execute_viewer_cmd and compares the exact stdout and stderr text
 * and the fields left behind. Three setups are used. A bare Viewer has neither effects manager nor
 * device, so it shows the values kept in the viewer itself and the unavailable answers.
 * test::headless_viewer adds what the IBL and transform arms need. viewer_with_effects adds a
 * 64x64 screen-space effects manager for the GPU group, whose commands reach the SSAO, SSGI and
 * SSR renderers. set_camera_look_at is also tested directly for both cameras and for the inputs it
 * refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "headless_viewer.hpp"
#include "viewer_probe.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/executors/ipc_cmd.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {
namespace {

using testing_probe::Output;
using testing_probe::captured;

// Commands execute in order inside one capture, so a query sees every setting before it. The
// returned Output holds everything printed to stdout and stderr.
Output run(Viewer& v, const std::vector<ViewerCmd>& commands) {
  return captured([&] {
    for (const ViewerCmd& c : commands) execute_viewer_cmd(v, c);
  });
}

// A headless viewer with an effects manager at 64x64.
std::unique_ptr<Viewer> viewer_with_effects() {
  auto v = test::headless_viewer();
  auto m = screen_space::create_screen_space_effects_manager(*v->cache, 64, 64);
  // A creation failure is recorded as a non-fatal failure and the viewer comes back without
  // effects. The caller's ASSERT_TRUE(v->effects) then stops that test.
  if (!m) {
    ADD_FAILURE() << m.error().display();
    return v;
  }
  v->effects = std::move(*m);
  return v;
}

// out and err are the whole expected text of each stream for the full command list; name labels
// the failure.
struct Case {
  const char* name;
  std::vector<ViewerCmd> commands;
  const char* out;
  const char* err;
};

// A viewer without effects manager or device: the commands that live in the
// viewer itself, the unavailable answers and the IPC acknowledgements.
TEST(ViewerCommands, LinesWithoutEffectsManager) {
  // SSR steps clamp to [1, 512] and thickness to [0, 1]. FOV clamps to [1, 179] and prints one
  // decimal, so 30.25 shows as 30.2; NaN also prints 179.0. A seed set without a GI manager
  // reports an error, yet the next query reads 7, so the viewer keeps it. The weights are stored
  // unclamped, as -3 shows. Quit, DumpGbuffer and SetVizDepthMax print nothing here.
  const Case cases[] = {
      {"ssr steps clamp", {cmd::SetSsrMaxSteps{0}, cmd::SetSsrMaxSteps{513}, cmd::QuerySsrMaxSteps{}},
       "[SSR] max steps set to 1\n[SSR] max steps set to 512\nssr-max-steps = 512\n", ""},
      {"ssr thickness clamp", {cmd::SetSsrThickness{-1.0f}, cmd::SetSsrThickness{2.5f}, cmd::QuerySsrThickness{}},
       "[SSR] thickness set to 0.000\n[SSR] thickness set to 1.000\nssr-thickness = 1.000000\n", ""},
      {"ssr toggle", {cmd::GiToggle{Effect::Ssr, true}, cmd::QuerySsrEnable{}},
       "[SSR] enable=true, max_steps=64, thickness=0.050\nssr-enable = on\n", ""},
      {"ssao toggle", {cmd::GiToggle{Effect::Ssao, true}}, "", ""},
      {"seed", {cmd::QueryGiSeed{}, cmd::SetGiSeed{7}, cmd::QueryGiSeed{}}, "gi-seed = <unset>\ngi-seed = 7\n",
       "GI manager not available\n"},
      {"weights", {cmd::SetGiAoWeight{0.25f}, cmd::QueryGiAoWeight{}, cmd::SetGiSsrWeight{-3.0f},
                   cmd::QueryGiSsrWeight{}, cmd::QueryGiSsgiWeight{}},
       "ao-weight = 0.250000\nssr-weight = -3.000000\nssgi-weight = 1.000000\n", ""},
      {"ao queries", {cmd::SetSsaoIntensity{-2.0f}, cmd::QuerySsaoMul{}, cmd::QuerySsaoRadius{}},
       "ssao-mul = <unavailable: GI manager not initialized>\n"
       "ssao-radius = <unavailable: GI manager not initialized>\n",
       ""},
      {"ssgi query", {cmd::QuerySsgiSteps{}}, "ssgi-steps = <unavailable: GI manager not initialized>\n", ""},
      {"status", {cmd::GiStatus{}}, "GI: <unavailable: GI manager not initialized>\n", ""},
      {"fov", {cmd::SetFov{0.0f}, cmd::SetFov{500.0f}, cmd::SetFov{NAN}, cmd::SetFov{30.25f}},
       "FOV set to 1.0\u00b0\nFOV set to 179.0\u00b0\nFOV set to 179.0\u00b0\nFOV set to 30.2\u00b0\n", ""},
      {"size", {cmd::SetSize{800, 600}}, "Requested size 800x600 (resize via window manager)\n", ""},
      {"sun", {cmd::SetSunDirection{45.25f, -10.0f}}, "Sun direction: azimuth=45.2\u00b0 elevation=-10.0\u00b0\n", ""},
      {"bundles", {cmd::SaveBundle{"B/x.json", std::nullopt}, cmd::SaveBundle{"y", "Mine"}, cmd::LoadBundle{"Z"}},
       "SaveBundle requested: B/x.json (name: scene)\nSaveBundle requested: y (name: Mine)\n"
       "LoadBundle requested: Z\n",
       ""},
      {"zscale", {cmd::SetZScale{2.0f}}, "", "SetZScale error: z-scale only applies to terrain scenes\n"},
      {"camera", {cmd::SetCamLookAt{{0, 0, 1e-5f}, {0, 0, 0}, {0, 2, 0}}},
       "Camera: eye=Vec3(0.0, 0.0, 1e-5) target=Vec3(0.0, 0.0, 0.0) up=Vec3(0.0, 2.0, 0.0)\n", ""},
      {"camera eye at target", {cmd::SetCamLookAt{{1, 1, 1}, {1, 1, 1}, {0, 1, 0}}}, "",
       "Camera: eye and target must be distinct finite points; camera unchanged\n"},
      {"dropped", {cmd::Quit{}, cmd::DumpGbuffer{}, cmd::SetVizDepthMax{5.0f}, cmd::QuerySsaoBlur{}},
       "ssao-blur = <unavailable: GI manager not initialized>\n", ""},
  };
  // Every case gets a fresh default Viewer so no setting leaks from one case into the next.
  for (const Case& c : cases) {
    Viewer v;
    const Output o = run(v, c.commands);
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

TEST(ViewerCommands, StoredValuesWithoutEffectsManager) {
  Viewer v;
  run(v, {cmd::GiToggle{Effect::Ssr, true}, cmd::SetFov{500.0f}, cmd::SetSsaoIntensity{-2.0f},
          cmd::SetSsaoCompositeMul{NAN}, cmd::SetAoBlur{false}, cmd::SetSsaoComposite{false}, cmd::DumpGbuffer{},
          cmd::SetVizDepthMax{5.0f}, cmd::SetSsrThickness{NAN}});
  // The flags and values below are read straight off the viewer after the whole list has run,
  // without any effects manager.
  EXPECT_TRUE(v.ssr_enabled);
  EXPECT_EQ(v.config.fov_deg, 179.0f);
  // After an intensity of -2 and then a NaN multiplier, the composite multiplier reads 0.
  EXPECT_EQ(v.ssao_composite_mul, 0.0f);
  EXPECT_FALSE(v.ao_blur);
  EXPECT_FALSE(v.ssao_composite);
  EXPECT_TRUE(v.dump_gbuffer_requested);
  EXPECT_EQ(v.viz_depth_max, 5.0f);
  EXPECT_TRUE(std::isnan(v.ssr_thickness));  // a two-sided clamp passes NaN through
}

// The viewer's IBL intensity takes the cap of IBL.intensity, whichever
// command sets it; a refused value changes nothing.
TEST(ViewerCommands, IblIntensityTakesTheCapOfIblIntensity) {
  // The accepted 10000 prints with two decimals. Each refusal prints the offending value with one
  // decimal, including inf, whether it came through IblIntensity or SetLitIbl.
  Viewer v;
  const Output o = run(v, {cmd::IblIntensity{10000.0f}, cmd::IblIntensity{20000.0f}, cmd::SetLitIbl{INFINITY},
                           cmd::SetLitIbl{1e5f}});
  EXPECT_EQ(o.out, "IBL intensity: 10000.00\n");
  EXPECT_EQ(o.err,
            "IBL intensity must be at most 10000, got 20000.0\n"
            "IBL intensity must be at most 10000, got inf\n"
            "IBL intensity must be at most 10000, got 100000.0\n");
  // Only the accepted value is stored, and accepting it also turns lit_use_ibl on.
  EXPECT_EQ(v.lit_ibl_intensity, 10000.0f);
  EXPECT_TRUE(v.lit_use_ibl);
}

// The IPC arms that hand over to the scene executor's services.
TEST(ViewerCommands, IblAndTransformGoThroughTheChain) {
  auto v = test::headless_viewer();
  v->lit_ibl_intensity = 0.5f;
  // The headless viewer has a device, so SetIbl really tries to load the file. rfind at position 0
  // tests only that err starts with the prefix, since the loader's detail text follows it.
  const Output o = run(*v, {cmd::SetIbl{"/nonexistent/env.hdr", 2.0f}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("IBL load failed: ", 0), 0u) << o.err;
  EXPECT_EQ(v->lit_ibl_intensity, 0.5f);  // a failed load changes nothing
  // An intensity above the cap is refused before anything is loaded.
  const Output capped = run(*v, {cmd::SetIbl{"/nonexistent/env.hdr", 2e4f}});
  // Joining both streams asserts the refusal is the only line printed, whichever stream it lands
  // on.
  EXPECT_EQ(capped.out + capped.err, "IBL intensity must be at most 10000, got 20000.0\n");

  run(*v, {cmd::SetTransform{Floats3{3, 0, 0}, std::nullopt, std::nullopt}});
  // Element 12 of the column-major model matrix is the x translation.
  EXPECT_EQ(v->mesh_model[12], 3.0f);
}

TEST(ViewerCommands, SnapshotsGoThroughTheChain) {
  Viewer v;
  // A bare name gains the reports/p5/ directory and the .png suffix.
  const Output o = run(v, {cmd::Snapshot{"p5_probe"}});
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(v.snapshot_request, "reports/p5/p5_probe.png");
  // With only a width given, the name is kept as written and no snapshot size is stored.
  run(v, {cmd::SnapshotWithSize{"p5_Raw", 320, std::nullopt}});
  EXPECT_EQ(v.snapshot_request, "p5_Raw");
  EXPECT_FALSE(v.config.snapshot_width);
  run(v, {cmd::SnapshotWithSize{"Big.png", 320, 200}});
  EXPECT_EQ(v.snapshot_request, "Big.png");
  // Giving both dimensions stores them in the config alongside the request.
  EXPECT_EQ(v.config.snapshot_width, 320u);
  EXPECT_EQ(v.config.snapshot_height, 200u);
}

TEST(ViewerCommands, LookAtPlacesBothCameras) {
  CameraController cam;
  // The eye sits 10 along +Z from the target with up (0, 2, 0). That gives distance 10, yaw 0 and
  // pitch 0, and the up vector is normalised to y = 1. A fly yaw of π turns the default +Z heading
  // to -Z, toward the target.
  ASSERT_TRUE(set_camera_look_at(cam, {0, 0, 10}, {0, 0, 0}, {0, 2, 0}));
  EXPECT_EQ(cam.mode, CameraMode::Orbit);
  EXPECT_FLOAT_EQ(cam.orbit_distance, 10.0f);
  EXPECT_FLOAT_EQ(cam.orbit_yaw, 0.0f);
  EXPECT_FLOAT_EQ(cam.orbit_pitch, 0.0f);
  EXPECT_FLOAT_EQ(cam.orbit_up.y, 1.0f);
  EXPECT_FLOAT_EQ(cam.fly_yaw, std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(cam.fly_pitch, 0.0f);
  EXPECT_FLOAT_EQ(cam.fly_position.z, 10.0f);

  // From an oblique eye, the orbit and the fly camera see the same view.
  ASSERT_TRUE(set_camera_look_at(cam, {3, 4, -5}, {1, 0, 1}, {0, 0, 0}));
  EXPECT_FLOAT_EQ(cam.orbit_up.y, 1.0f);
  EXPECT_FLOAT_EQ(cam.fly_up.y, 1.0f);
  const Vec3 orbit_eye = camera_eye(cam);
  EXPECT_NEAR(orbit_eye.x, 3.0f, 1e-5f);
  EXPECT_NEAR(orbit_eye.y, 4.0f, 1e-5f);
  EXPECT_NEAR(orbit_eye.z, -5.0f, 1e-5f);
  const Mat4 orbit_view = camera_view_matrix(cam);
  cam.mode = CameraMode::Fps;
  const Mat4 fly_view = camera_view_matrix(cam);
  // Placing the eye off every axis checks the orbit and fly conventions against each other on all
  // 16 entries.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(orbit_view[i], fly_view[i], 1e-4f) << i;

  // Points 0.005 apart keep a distance of 0.01.
  ASSERT_TRUE(set_camera_look_at(cam, {0, 0.005f, 0}, {0, 0, 0}, {0, 1, 0}));
  EXPECT_FLOAT_EQ(cam.orbit_distance, 0.01f);
  // The eye straight above the target gives a pitch of π/2.
  EXPECT_FLOAT_EQ(cam.orbit_pitch, std::numbers::pi_v<float> / 2);

  // Coinciding or non-finite points keep the previous camera.
  const CameraController before = cam;
  EXPECT_FALSE(set_camera_look_at(cam, {2, 2, 2}, {2, 2, 2}, {0, 1, 0}));
  EXPECT_FALSE(set_camera_look_at(cam, {NAN, 0, 0}, {0, 0, 0}, {0, 1, 0}));
  EXPECT_FALSE(set_camera_look_at(cam, {INFINITY, 0, 0}, {0, 0, 0}, {0, 1, 0}));
  EXPECT_EQ(cam.orbit_distance, before.orbit_distance);
  EXPECT_EQ(cam.fly_position.y, before.fly_position.y);
  EXPECT_EQ(cam.mode, before.mode);
  EXPECT_EQ(cam.orbit_pitch, before.orbit_pitch);
}

// An up vector without a direction places the camera with +Y as up.
TEST(ViewerCommands, LookAtWithUnusableUpUsesPlusY) {
  // Each entry is zero or has a NaN or infinite component, so none has a usable direction.
  const Floats3 ups[] = {{0, 0, 0}, {NAN, 0, 0}, {0, INFINITY, 0}, {-INFINITY, NAN, 1}};
  for (const Floats3& up : ups) {
    CameraController cam;
    ASSERT_TRUE(set_camera_look_at(cam, {0, 0, 10}, {0, 0, 0}, up)) << up[0] << " " << up[1] << " " << up[2];
    // The fallback applies to the orbit and the fly up vectors alike, and it is exact.
    for (const Vec3& u : {cam.orbit_up, cam.fly_up}) {
      EXPECT_EQ(u.x, 0.0f);
      EXPECT_EQ(u.y, 1.0f);
      EXPECT_EQ(u.z, 0.0f);
    }
    EXPECT_FLOAT_EQ(cam.orbit_distance, 10.0f);
    EXPECT_FLOAT_EQ(cam.fly_position.z, 10.0f);
  }
}

TEST(ViewerCommandsGpu, EffectSettingsAndQueries) {
  auto v = viewer_with_effects();
  ASSERT_TRUE(v->effects);
  // Before SSAO exists its queries report the default block; SSGI is unavailable.
  Output o = run(*v, {cmd::QuerySsaoRadius{}, cmd::QuerySsaoDirections{}, cmd::QuerySsaoTemporalAlpha{},
                      cmd::QuerySsaoTechnique{}, cmd::SetSsaoRadius{3.0f}, cmd::QuerySsaoRadius{},
                      cmd::QuerySsgiHalf{}, cmd::QuerySsaoBlur{}});
  // The radius of 3 set before SSAO is enabled is not kept: the query still reads the default 0.5.
  EXPECT_EQ(o.out,
            "ssao-radius = 0.500000\nssao-directions = 4\nssao-temporal-alpha = 0.000000\nssao-technique = ssao\n"
            "ssao-radius = 0.500000\nssgi-half = <unavailable>\nssao-blur = on\n");

  // Once SSAO is enabled, one direction gives 8 samples and intensity -2 reads back as 0.
  // Technique 2 is gtao, and a sigma depth of 0 reads back as 0.0001.
  o = run(*v, {cmd::GiToggle{Effect::Ssao, true}, cmd::GiToggle{Effect::Ssgi, true}, cmd::SetSsaoDirections{1},
               cmd::QuerySsaoSamples{}, cmd::SetSsaoDirections{3}, cmd::QuerySsaoDirections{},
               cmd::SetSsaoIntensity{-2.0f}, cmd::QuerySsaoMul{}, cmd::QuerySsaoIntensity{},
               cmd::SetSsaoTechnique{2}, cmd::QuerySsaoTechnique{}, cmd::SetSsgiSteps{5}, cmd::QuerySsgiSteps{},
               cmd::SetSsgiTemporalEnabled{false}, cmd::QuerySsgiTemporalEnabled{},
               cmd::SetSsgiUpsampleSigmaDepth{0.0f}, cmd::QuerySsgiUpsampleSigmaDepth{},
               cmd::SetAoTemporalAlpha{0.25f}, cmd::QuerySsaoTemporalAlpha{}});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Enabled SSAO\nEnabled SSGI\nssao-samples = 8\nssao-directions = 3\nssao-mul = 0.000000\n"
            "ssao-intensity = 0.000000\nssao-technique = gtao\nssgi-steps = 5\nssgi-temporal = off\n"
            "ssgi-upsample-sigma-depth = 0.000100\nssao-temporal-alpha = 0.250000\n");

  // The AO switches reach the renderer and drop its history; SSGI switches
  // to half resolution.
  v->effects->ssao->history_valid = true;
  o = run(*v, {cmd::SetSsaoTemporalEnabled{false}, cmd::QuerySsaoTemporalEnabled{}, cmd::SetAoBlur{false},
               cmd::QuerySsaoBlur{}, cmd::SetSsgiHalf{true}, cmd::QuerySsgiHalf{}});
  EXPECT_EQ(o.out, "ssao-temporal = off\nssao-blur = off\nssgi-half = on\n");
  EXPECT_FALSE(v->effects->ssao->blur_enabled);
  EXPECT_FALSE(v->effects->ssao->history_valid);
  EXPECT_FALSE(v->ao_blur);

  // Counts above the bound (256 samples, 64 GTAO directions) are refused with
  // their command's range; the count the kernels loop over, and the queries
  // report, stays the last one accepted.
  struct Bound {
    ViewerCmd command;
    const char* err;
    uint32_t stored;
  } bounds[] = {
      {cmd::SetSsaoSamples{256}, "", 256},
      {cmd::SetSsaoSamples{257}, "ssao-samples: SSAO samples must be at most 256, got 257\n", 256},
      {cmd::SetSsaoSamples{0}, "", 1},
      {cmd::SetSsaoDirections{64}, "", 256},
      {cmd::SetSsaoDirections{65}, "ssao-directions must be at most 64, got 65\n", 256},
      {cmd::SetSsaoDirections{1000000000}, "ssao-directions must be at most 64, got 1000000000\n", 256},
      {cmd::SetSsaoDirections{UINT32_MAX}, "ssao-directions must be at most 64, got 4294967295\n", 256},
      {cmd::SetSsaoSamples{4000000000u}, "ssao-samples: SSAO samples must be at most 256, got 4000000000\n", 256},
  };
  // The rows run in order on the same viewer, so each row's stored value depends on the rows
  // before it. A sample count of 0 is raised to 1, and a refused value keeps the previous count.
  // 4294967295 and 4000000000 are printed in full rather than wrapped.
  for (const Bound& b : bounds) {
    o = run(*v, {b.command, cmd::QuerySsaoSamples{}});
    EXPECT_EQ(o.err, b.err);
    EXPECT_EQ(o.out, "ssao-samples = " + std::to_string(b.stored) + "\n");
    EXPECT_EQ(v->effects->ssao->settings.num_samples, b.stored);
  }
  // SSGI's march steps likewise, at 1024.
  o = run(*v, {cmd::SetSsgiSteps{1024}, cmd::SetSsgiSteps{1025}, cmd::QuerySsgiSteps{}});
  EXPECT_EQ(o.err, "ssgi-steps: SSGI steps must be at most 1024, got 1025\n");
  EXPECT_EQ(o.out, "ssgi-steps = 1024\n");
  EXPECT_EQ(v->effects->ssgi->settings.num_steps, 1024u);
  // Put back to 5 so the status block below reads steps=5.
  run(*v, {cmd::SetSsgiSteps{5}});

  o = run(*v, {cmd::SetGiSeed{9}, cmd::GiToggle{Effect::Ssr, true}, cmd::GiToggle{Effect::Ssr, false},
               cmd::SetSsrMaxSteps{100}, cmd::GiStatus{}});
  EXPECT_EQ(o.err, "");
  // Toggling SSR prints the [SSR] settings line before the Enabled or Disabled line.
  EXPECT_EQ(o.out,
            "GI seed set to 9\n"
            "[SSR] enable=true, max_steps=64, thickness=0.050\nEnabled SSR\n"
            "[SSR] enable=false, max_steps=64, thickness=0.050\nDisabled SSR\n"
            "[SSR] max steps set to 100\n"
            "GI: ssao=on radius=0.500000 intensity=0.000000\n"
            "GI: ssgi=on steps=5 radius=1.000000\n"
            "GI: ssr=off max_steps=100 thickness=0.050000\n"
            "GI: weights ao=1.000000 ssgi=1.000000 ssr=1.000000\n");
  // The GI seed reaches the SSAO renderer as its frame_index.
  EXPECT_EQ(v->effects->ssao->settings.frame_index, 9u);
  // The SSR settings reach the manager and its renderer.
  EXPECT_EQ(v->effects->ssr_max_steps, 100u);
  EXPECT_EQ(v->effects->ssr->settings.max_steps, 100u);
  EXPECT_FALSE(v->effects->ssr_enabled);

  // SSR listed but switched off in the viewer reports off; both on reports on.
  o = run(*v, {cmd::GiToggle{Effect::Ssr, true}, cmd::GiToggle{Effect::Ssao, false}, cmd::GiStatus{}});
  EXPECT_NE(o.out.find("Disabled SSAO\nGI: ssao=off"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("GI: ssr=on max_steps=100"), std::string::npos) << o.out;
  EXPECT_TRUE(v->effects->ssr_enabled);
}

}  // namespace
}  // namespace mervane::viewer
