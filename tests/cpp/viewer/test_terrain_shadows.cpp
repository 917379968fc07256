#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "core/readback.hpp"
#include "dem_files.hpp"
#include "gpu/resources.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/shadow/cascades.hpp"
#include "viewer/terrain/shadow/depth_pass.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;
namespace ts = terrain_scene;

// ---- cascade maths ---------------------------------------------------------

TEST(TerrainShadowCascades, SplitsBlendLogarithmicAndUniform) {
  const auto s = ts::cascade_splits(4, 50000.0f);
  const float expected[] = {1.0f, 3136.40f, 6417.83f, 11882.84f, 50000.0f};
  ASSERT_EQ(s.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(s[i], expected[i], 0.05f) << i;
  EXPECT_EQ(ts::cascade_splits(1, 300.0f), (std::vector<float>{1.0f, 300.0f}));
}

TEST(TerrainShadowCascades, LightViewUpSwitchesNearTheZenith) {
  struct Case {
    float y;
    bool x_up;
  };
  for (const Case c : {Case{0.99f, false}, Case{0.995f, true}, Case{-0.995f, true}, Case{0.5f, false}}) {
    const float h = std::sqrt(1.0f - c.y * c.y);
    const Vec3 l{h, c.y, 0.0f};
    const Mat4 v = ts::cascade_light_view(l);
    EXPECT_EQ(v, camera::view_matrix_look_to({0, 0, 0}, {-l.x, -l.y, -l.z},
                                             c.x_up ? Vec3{1, 0, 0} : Vec3{0, 1, 0}))
        << c.y;
    for (int col = 0; col < 3; ++col) EXPECT_EQ(at(v, 3, col), 0.0f);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(at(v, row, 3), 0.0f, 1e-6f);  // a pure rotation
    for (float e : v) EXPECT_TRUE(std::isfinite(e));
  }
}

// A narrow slice gets the minimum lateral pad: 250 on every side.
TEST(TerrainShadowCascades, SmallCascadeGetsTheMinimumPad) {
  const Mat4 view = camera::view_matrix_look_at({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  const Mat4 proj = camera::perspective(10.0f, 1.0f, 1.0f, 100.0f, camera::ClipSpace::Wgpu);
  const Mat4 inverse = mat4_inverse(camera::mat4_mul(proj, view));
  const Mat4 light = ts::cascade_light_view({0.0f, 0.0f, 1.0f});
  const auto c = ts::fit_cascade(inverse, light, 1.0f, 2.0f, 100.0f, 2048, /*stabilize=*/false);
  // The slice spans well under 500 units, so the box is 500 + its span wide.
  const float width = 2.0f / at(c.light_projection, 0, 0);
  EXPECT_GT(width, 500.0f);
  EXPECT_LT(width, 502.0f);
  EXPECT_NEAR(c.near_distance, 1.0f, 0.0f);
  EXPECT_NEAR(c.far_distance, 2.0f, 0.0f);
  EXPECT_NEAR(c.texel_size * 2048.0f, width - 500.0f, 1e-3f);
  // Stabilised boxes are a whole number of texels wide.
  const auto s = ts::fit_cascade(inverse, light, 1.0f, 2.0f, 100.0f, 2048, /*stabilize=*/true);
  EXPECT_NEAR(2.0f / at(s.light_projection, 0, 0) - 500.0f, 2048.0f * s.texel_size, 1e-3f);
}

TEST(TerrainShadowCascades, EveryCascadeUsesTheTerrainLight) {
  shadows::CsmConfig config;
  config.cascade_count = 4;
  config.max_shadow_distance = 50000.0f;
  config.debug_mode = 2;
  config.cascade_blend_fraction = 0.1f;
  const Mat4 view = camera::view_matrix_look_at({300, 400, 300}, {32, 5, 32}, {0, 1, 0});
  const Mat4 proj = camera::perspective(55.0f, 1.5f, 1.0f, 6000.0f, camera::ClipSpace::Wgpu);
  const Vec3 sun = camera::vnormalize({0.5f, 0.6f, 0.3f});
  const Mat4 m = ts::terrain_light_matrix(64.0f, 64.0f, 1.0f, 10.0f, sun);
  shadows::CsmUniforms block{};
  ASSERT_TRUE(ts::fill_cascades(block, config, camera::mat4_mul(proj, view), sun, m));
  EXPECT_EQ(block.cascade_count, 4u);
  EXPECT_EQ(block.technique_reserved[0], 1.0f);
  EXPECT_EQ(block.debug_mode, 2u);
  EXPECT_EQ(block.shadow_map_size, 2048.0f);
  EXPECT_EQ(block.light_direction, (shadows::Vec4f{-sun.x, -sun.y, -sun.z, 0.0f}));
  EXPECT_NEAR(block.cascades[3].far_distance, 50000.0f, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block.cascades[i].light_view_proj, m) << i;
  EXPECT_NE(block.cascades[0].light_projection, block.cascades[1].light_projection);
  EXPECT_EQ(block.cascades[1].near_distance, block.cascades[0].far_distance);

  // The terrain's centre lands in the middle of the light's depth range and
  // of its image; a sun at the zenith still gives a finite matrix.
  const auto project = [](const Mat4& a, const Vec3& p) {
    std::array<float, 3> r{};
    for (int row = 0; row < 3; ++row)
      r[row] = at(a, row, 0) * p.x + at(a, row, 1) * p.y + at(a, row, 2) * p.z + at(a, row, 3);
    return r;
  };
  const auto centre = project(m, {32.0f, 5.0f, 32.0f});
  EXPECT_NEAR(centre[0], 0.0f, 1e-4f);
  EXPECT_NEAR(centre[1], 0.0f, 1e-4f);
  EXPECT_NEAR(centre[2], (128.0f - 0.1f) / (320.0f - 0.1f), 1e-4f);
  // A 96 x 32 terrain: its own centre, at the same depth for its larger side.
  const auto wide = project(ts::terrain_light_matrix(96.0f, 32.0f, 1.0f, 10.0f, sun), {48.0f, 5.0f, 16.0f});
  EXPECT_NEAR(wide[0], 0.0f, 1e-4f);
  EXPECT_NEAR(wide[1], 0.0f, 1e-4f);
  EXPECT_NEAR(wide[2], (192.0f - 0.1f) / (480.0f - 0.1f), 1e-4f);
  for (float e : ts::terrain_light_matrix(64.0f, 64.0f, 1.0f, 10.0f, {0.0f, 1.0f, 0.0f})) EXPECT_TRUE(std::isfinite(e));

  config.cascade_splits = {1.0f, 10.0f, 100.0f};
  EXPECT_FALSE(ts::fill_cascades(block, config, mat4_identity(), sun, m));
  config.cascade_splits.clear();
  config.cascade_count = 5;
  EXPECT_FALSE(ts::fill_cascades(block, config, mat4_identity(), sun, m));
}

// ---- GPU -------------------------------------------------------------------

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 64 x 64 DEM: a plain at 0 with a north-south wall 12 high at x = 32..35,
// or flat everywhere.
std::filesystem::path ridge_dem(bool ridge) {
  const auto path = dem_path(ridge ? "shadow_ridge.tif" : "shadow_flat.tif");
  std::vector<float> v(64 * 64, 0.0f);
  if (ridge)
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 32; x < 36; ++x) v[y * 64 + x] = 12.0f;
  v[0] = ridge ? 0.0f : 1.0f;  // a height range for the flat one too
  EXPECT_TRUE(write_dem(path, {.width = 64, .height = 64}, dem_bytes(v)));
  return path;
}

struct Lit {
  Probe probe;
  std::string out, err;
};

// Above the terrain's east edge, the sun low in the east: the wall's shadow
// falls west over the plain, the left half of the image.
void aim(ts::ViewerTerrainScene& scene) {
  scene.params.theta = 30.0f;
  scene.params.phi = 90.0f;
  scene.params.radius = 110.0f;
  scene.params.sun_azimuth = 90.0f;
  scene.params.sun_elevation = 20.0f;
  scene.params.shadow = 1.0f;
}

Lit lit_viewer(bool ridge) {
  Lit l{probe_viewer(WGPUTextureFormat_RGBA8Unorm, 96, 96), {}, {}};
  testing::internal::CaptureStdout();
  ts::execute_terrain_command(*l.probe.viewer, cmd::LoadTerrain{ridge_dem(ridge).string()});
  testing::internal::GetCapturedStdout();
  auto& scene = *l.probe.viewer->terrain_viewer;
  scene.pbr_config.enabled = true;
  aim(scene);
  return l;
}

// One frame on screen, then a 96 x 96 snapshot of the same scene; returns
// the snapshot's RGBA bytes.
std::vector<uint8_t> frame_and_snapshot(Lit& l) {
  Viewer& v = *l.probe.viewer;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.snapshot").value();
  auto texture = ts::render_to_texture(*v.terrain_viewer, encoder.get(), v.surface_config.format, 96, 96, 0);
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
  l.out += testing::internal::GetCapturedStdout();
  l.err += testing::internal::GetCapturedStderr();
  if (!texture) return {};
  auto px = read_texture_tight(v.device.get(), v.queue.get(), texture->get(), 96, 96, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_TRUE(px);
  return px ? *px : std::vector<uint8_t>{};
}

bool is_sky(const std::vector<uint8_t>& px, size_t i) {
  return std::abs(px[i] - 128) <= 1 && std::abs(px[i + 1] - 179) <= 1 && std::abs(px[i + 2] - 230) <= 1;
}

// Mean of r + g + b over the terrain pixels of the left (lee) and right
// halves of the image.
std::array<double, 2> half_means(const std::vector<uint8_t>& px) {
  double sum[2] = {0, 0};
  size_t n[2] = {0, 0};
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    if (is_sky(px, i)) continue;
    const int half = (i / 4) % 96 < 48 ? 0 : 1;
    sum[half] += px[i] + px[i + 1] + px[i + 2];
    n[half] += 1;
  }
  return {n[0] ? sum[0] / n[0] : 0.0, n[1] ? sum[1] / n[1] : 0.0};
}

void expect_no_gpu_error(const std::string& err) {
  EXPECT_EQ(err.find("rror"), std::string::npos) << err;
  EXPECT_EQ(err.find("alidation"), std::string::npos) << err;
  EXPECT_EQ(err.find("[terrain_scene]"), std::string::npos) << err;
}

TEST(TerrainShadowFrame, StartupLinesAndDepthResourcesOnce) {
  Lit l = lit_viewer(true);
  for (int i = 0; i < 3; ++i) frame_and_snapshot(l);
  expect_no_gpu_error(l.err);
  EXPECT_EQ(count(l.out, "[terrain] PBR pipeline initialized\n"), 1u);
  EXPECT_EQ(count(l.out, "[terrain_scene] CSM renderer created, has_moment_maps=true\n"), 1u);
  EXPECT_EQ(count(l.out, "[terrain_scene] Shadow depth pipeline initialized (4 cascades)\n"), 1u);
  // Once per process: an earlier test in this binary may have printed it
  // (CsmReportPrintsOncePerProcess checks it in a fresh process).
  EXPECT_LE(count(l.out, "[csm_uniforms] cascade_count="), 1u);
  EXPECT_EQ(count(l.err, "[DEBUG render_to_texture] overlay_params: enabled=0, opacity=1, blend=0, solid=1\n"), 3u)
      << l.err;
  const auto& scene = *l.probe.viewer->terrain_viewer;
  ASSERT_EQ(scene.shadow_uniform_buffers.size(), 4u);
  ASSERT_EQ(scene.shadow_bind_groups.size(), 4u);
  EXPECT_EQ(wgpuBufferGetSize(scene.shadow_uniform_buffers[0].get()), 112u);
  EXPECT_EQ(scene.csm_renderer->uniforms.technique_reserved[0], 1.0f);
  EXPECT_EQ(scene.csm_renderer->uniforms.cascade_count, 4u);
  EXPECT_TRUE(scene.snapshot_pbr_bind_group);
}

// In a process of its own, three lit frames print the report exactly once.
TEST(TerrainShadowFrame, CsmReportPrintsOncePerProcess) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(
      {
        Lit l = lit_viewer(true);
        for (int i = 0; i < 3; ++i) frame_and_snapshot(l);
        std::filesystem::remove_all(dem_folder().path());  // _Exit skips the removal at the end
        std::_Exit(static_cast<int>(count(l.out, "[csm_uniforms] cascade_count=4, technique=")));
      },
      testing::ExitedWithCode(1), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The wall darkens the plain behind it for every technique, and leaves the
// sunward half as it is.
TEST(TerrainShadowFrame, RidgeCastsALeeShadowForEveryTechnique) {
  Lit l = lit_viewer(true);
  auto& scene = *l.probe.viewer->terrain_viewer;
  scene.pbr_config.shadow_technique = "none";
  const auto unshadowed = half_means(frame_and_snapshot(l));
  ASSERT_GT(unshadowed[0], 0.0);
  for (const char* technique : {"hard", "pcf", "pcss", "vsm", "evsm", "msm"}) {
    scene.pbr_config.shadow_technique = technique;
    frame_and_snapshot(l);  // moment maps follow the technique from the frame on
    const auto shadowed = half_means(frame_and_snapshot(l));
    EXPECT_LT(shadowed[0], unshadowed[0] - 15.0) << technique;
    EXPECT_NEAR(shadowed[1], unshadowed[1], 0.1 * unshadowed[1]) << technique;
  }
  expect_no_gpu_error(l.err);
}

// Debug view 33 paints every terrain pixel of the snapshot flat.
TEST(TerrainShadowFrame, SnapshotDebugViewIsTheTechniqueColour) {
  Lit l = lit_viewer(true);
  auto& scene = *l.probe.viewer->terrain_viewer;
  scene.pbr_config.debug_mode = 33;
  struct Case {
    const char* word;
    std::array<uint8_t, 3> colour;
  };
  const Case cases[] = {{"hard", {255, 0, 0}},  {"pcf", {0, 255, 0}},   {"pcss", {0, 0, 255}},
                        {"vsm", {0, 255, 255}}, {"evsm", {255, 255, 0}}, {"msm", {255, 0, 255}}};
  for (const Case& c : cases) {
    scene.pbr_config.shadow_technique = c.word;
    const auto px = frame_and_snapshot(l);
    size_t painted = 0, other = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      if (std::array<uint8_t, 3>{px[i], px[i + 1], px[i + 2]} == c.colour) ++painted;
      else if (!is_sky(px, i)) ++other;
    }
    EXPECT_GT(painted, 96u * 96u / 4) << c.word;
    EXPECT_EQ(other, 0u) << c.word;
  }
  expect_no_gpu_error(l.err);
}

// "none" draws no cascade and makes no depth pipeline; a later technique does.
TEST(TerrainShadowFrame, TechniqueNoneSkipsTheCascades) {
  Lit l = lit_viewer(true);
  auto& scene = *l.probe.viewer->terrain_viewer;
  scene.pbr_config.shadow_technique = "None";
  frame_and_snapshot(l);
  EXPECT_FALSE(scene.shadow_depth_pipeline);
  ASSERT_TRUE(scene.csm_renderer);
  EXPECT_EQ(scene.csm_renderer->uniforms.technique_reserved[0], 0.0f);
  EXPECT_EQ(count(l.out, "Shadow depth pipeline initialized"), 0u);
  scene.pbr_config.shadow_technique = "pcf";
  frame_and_snapshot(l);
  EXPECT_TRUE(scene.shadow_depth_pipeline);
  EXPECT_EQ(scene.csm_renderer->uniforms.technique_reserved[0], 1.0f);
  expect_no_gpu_error(l.err);
}

// A flat terrain casts no shadow on itself; a second DEM re-binds the
// cascades to its height map, so the wall loaded after it casts its shadow.
TEST(TerrainShadowFrame, NewDemRebindsTheCascades) {
  Lit l = lit_viewer(false);
  auto& scene = *l.probe.viewer->terrain_viewer;
  scene.pbr_config.shadow_technique = "hard";
  frame_and_snapshot(l);
  ASSERT_EQ(scene.shadow_bind_groups.size(), 4u);
  // Held so the old group's address cannot be handed to the new one.
  const gpu::BindGroup before = scene.shadow_bind_groups[0].clone();
  const double flat_lee = half_means(frame_and_snapshot(l))[0];
  scene.pbr_config.shadow_technique = "none";
  EXPECT_NEAR(flat_lee, half_means(frame_and_snapshot(l))[0], 2.0);
  scene.pbr_config.shadow_technique = "hard";

  testing::internal::CaptureStdout();
  ts::execute_terrain_command(*l.probe.viewer, cmd::LoadTerrain{ridge_dem(true).string()});
  testing::internal::GetCapturedStdout();
  aim(scene);
  const double ridge_lee = half_means(frame_and_snapshot(l))[0];
  ASSERT_EQ(scene.shadow_bind_groups.size(), 4u);
  EXPECT_NE(scene.shadow_bind_groups[0].get(), before.get());
  EXPECT_EQ(scene.shadow_heightmap_view.get(), scene.terrain->heightmap_view.get());
  EXPECT_EQ(count(l.out, "Shadow depth pipeline initialized"), 1u);
  scene.pbr_config.shadow_technique = "none";
  const double ridge_unshadowed = half_means(frame_and_snapshot(l))[0];
  EXPECT_LT(ridge_lee, ridge_unshadowed - 15.0);
  expect_no_gpu_error(l.err);
}

}  // namespace
}  // namespace mervane::viewer
