/*
 * Checks the terrain viewer's PBR pipeline, its cascaded shadows and the shadow uniform block on
 * probe viewers that each load a small ramp DEM. scene_viewer builds a fresh viewer for every
 * test, so no test sees pipeline, shadow or environment state left by another. The tests cover
 * repeated initialisation, the shadow debug mode read from the environment, how technique words
 * become technique ids and kernel sizes, the text report of the uniforms, and frames rendered in a
 * debug view and with lit shading. Standard output and error are captured both to keep the log
 * quiet and to assert exact lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/readback.hpp"
#include "dem_files.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/terrain/scene/bind_group.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/scene/pipeline_init.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;
using terrain_scene::init_pbr_pipeline;

// Writes the ramp DEM, makes an RGBA8 probe viewer and loads the DEM while swallowing the load's
// output. The probe is returned by value, so each caller owns a separate viewer and device state.
Probe scene_viewer() {
  const auto dem = dem_path("pbr_ramp.tif");
  EXPECT_TRUE(write_ramp_dem(dem, 32, 32, 0.0f, 1.0f));
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  testing::internal::CaptureStdout();
  terrain_scene::execute_terrain_command(*p.viewer, cmd::LoadTerrain{dem.string()});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p.viewer->terrain_viewer);
  return p;
}

// The first init prints the three lines in this order with nothing on stderr. A second init on the
// same scene must print nothing and keep the same pipeline handle, so initialisation only happens
// once.
TEST(TerrainPbrPipeline, BuildsOnceWithItsShadows) {
  Probe p = scene_viewer();
  auto& scene = *p.viewer->terrain_viewer;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto made = init_pbr_pipeline(scene, scene.color_format);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "[terrain_scene] CSM renderer created, has_moment_maps=true\n"
            "[terrain_scene] Shadows initialized (VSM/EVSM/MSM enabled)\n"
            "[terrain] PBR pipeline initialized\n");
  ASSERT_TRUE(scene.csm_renderer && scene.moment_pass);
  EXPECT_EQ(scene.csm_renderer->config.cascade_count, 4u);
  EXPECT_EQ(scene.csm_renderer->config.shadow_map_size, 2048u);
  EXPECT_EQ(wgpuBufferGetSize(scene.csm_uniforms_buffer.get()), 864u);
  // Raw handle kept only to compare identity after the second init.
  const WGPURenderPipeline first = scene.pbr_pipeline.get();

  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_pbr_pipeline(scene, scene.color_format));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(scene.pbr_pipeline.get(), first);
}

// The debug mode is read from the environment when the shadows are set up.
TEST(TerrainPbrPipeline, ShadowDebugModeFromEnvironment) {
  struct Case {
    std::optional<const char*> value;
    uint32_t mode;
  };
  // Unset gives mode 0, "raw" gives 2 and "cascades" gives 1; a value that matches neither also
  // gives 0.
  const Case cases[] = {{std::nullopt, 0}, {"raw", 2}, {"cascades", 1}, {"garbage\xff", 0}};
  for (const Case& c : cases) {
    // The variable is set before scene_viewer and init_shadows because the mode is read when the
    // shadows are set up; a new viewer per case keeps one case's mode from carrying into the next.
    // The loop unsets the variable at the end so later tests see the default.
    if (c.value) ::setenv("MERVANE_TERRAIN_SHADOW_DEBUG", *c.value, 1);
    else ::unsetenv("MERVANE_TERRAIN_SHADOW_DEBUG");
    Probe p = scene_viewer();
    auto& scene = *p.viewer->terrain_viewer;
    testing::internal::CaptureStdout();
    const auto made = terrain_scene::init_shadows(scene);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(scene.csm_renderer->config.debug_mode, c.mode) << c.value.value_or("(unset)");
  }
  ::unsetenv("MERVANE_TERRAIN_SHADOW_DEBUG");
}

TEST(TerrainPbrBindGroup, TechniqueWordsAndKernelSizes) {
  struct Case {
    const char* word;
    uint32_t technique, kernel;
  };
  // Word matching ignores case ("PCSS", "pcf", "EVSM"); empty and unknown words fall back to
  // technique 1 with kernel 3, PCSS alone gets kernel 5 and hard shadows get 1.
  const Case cases[] = {{"PCSS", 2, 5}, {"Hard", 0, 1}, {"pcf", 1, 3}, {"vsm", 3, 3}, {"EVSM", 4, 3},
                        {"msm", 5, 3},  {"", 1, 3},     {"bogus", 1, 3}, {"none", terrain_scene::kShadowTechniqueNone, 3}};
  // The incoming block's evsm_positive_exp of 40 is expected to come out as
  // shadows::kMaxEvsmPositiveExponent, while cascade_count passes through unchanged.
  shadows::CsmUniforms copy{};
  copy.evsm_positive_exp = 40.0f;
  copy.cascade_count = 4;
  for (const Case& c : cases) {
    terrain_scene::ViewerTerrainPbrConfig config;
    config.shadow_technique = c.word;
    // A debug mode set in the config must reach the block unchanged for every technique word.
    config.debug_mode = 33;
    const auto block = terrain_scene::compose_csm_uniforms(copy, config);
    EXPECT_EQ(block.technique, c.technique) << c.word;
    EXPECT_EQ(block.pcf_kernel_size, c.kernel) << c.word;
    EXPECT_EQ(block.debug_mode, 33u);
    EXPECT_EQ(block.cascade_count, 4u);
    EXPECT_FLOAT_EQ(block.evsm_positive_exp, shadows::kMaxEvsmPositiveExponent);
    EXPECT_FLOAT_EQ(block.technique_params[2], 0.0005f);
    EXPECT_FLOAT_EQ(block.technique_params[3], 1.0f);
  }
}

// The report prints one header line and then one line per cascade up to cascade_count, each far
// distance with one decimal, so 12.25 prints as "12.2". A zero count leaves only the header.
TEST(TerrainPbrBindGroup, ShadowSummaryLines) {
  shadows::CsmUniforms block{};
  block.cascade_count = 2;
  block.technique = 2;
  block.shadow_map_size = 2048.0f;
  block.cascades[0].far_distance = 12.25f;
  block.cascades[1].far_distance = 500.0f;
  EXPECT_EQ(terrain_scene::csm_uniforms_report(block),
            "[csm_uniforms] cascade_count=2, technique=2, shadow_map_size=2048\n"
            "[csm_uniforms] cascade[0] far_distance=12.2\n"
            "[csm_uniforms] cascade[1] far_distance=500.0\n");
  block.cascade_count = 0;
  EXPECT_EQ(terrain_scene::csm_uniforms_report(block),
            "[csm_uniforms] cascade_count=0, technique=2, shadow_map_size=2048\n");
}

// Counts possibly overlapping occurrences, because each search restarts one character after the
// previous match; an empty text gives 0.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Debug view 33 paints every terrain pixel with the technique's colour.
TEST(TerrainPbrFrame, DebugViewShowsTheTechniqueColour) {
  // One viewer serves all five techniques, so the counts at the end show that switching technique
  // between frames rebuilds neither the pipeline nor the CSM renderer.
  Probe p = scene_viewer();
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  scene.pbr_config.enabled = true;
  scene.pbr_config.debug_mode = 33;
  struct Case {
    const char* word;
    std::array<uint8_t, 3> colour;
  };
  const Case cases[] = {{"hard", {255, 0, 0}}, {"pcss", {0, 0, 255}}, {"vsm", {0, 255, 255}},
                        {"evsm", {255, 255, 0}}, {"msm", {255, 0, 255}}};
  std::string out;
  for (const Case& c : cases) {
    scene.pbr_config.shadow_technique = c.word;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(render_frame(v), FrameStatus::Ok);
    out += testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("rror"), std::string::npos) << err;
    EXPECT_EQ(err.find("[terrain"), std::string::npos) << err;
    ASSERT_TRUE(scene.pbr_bind_group);
    auto px = read_texture_tight(v.device.get(), v.queue.get(), p.surface->last.get(), 64, 48,
                                 WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(px);
    size_t painted = 0, other = 0;
    for (size_t i = 0; i < px->size(); i += 4) {
      const std::array<uint8_t, 3> rgb{(*px)[i], (*px)[i + 1], (*px)[i + 2]};
      if (rgb == c.colour) ++painted;
      else if (!(rgb[0] > 100 && rgb[2] > 200 && rgb[1] > 150)) ++other;  // the sky-blue clear
    }
    // At least a tenth of the 64 x 48 frame must show the technique colour.
    EXPECT_GT(painted, 64u * 48u / 10) << c.word;
    EXPECT_EQ(other, 0u) << c.word;
  }
  EXPECT_EQ(count(out, "[terrain] PBR pipeline initialized\n"), 1u);
  EXPECT_EQ(count(out, "[terrain_scene] CSM renderer created, has_moment_maps=true\n"), 1u);
  // The uniform report may appear once over all five frames, or never.
  EXPECT_LE(count(out, "[csm_uniforms] cascade_count="), 1u);
}

// The frame's clear colour, the default background (0.5, 0.7, 0.9), within one unit.
bool is_sky(const std::vector<uint8_t>& px, size_t i) {
  // Sky in RGBA8 is 0.5, 0.7 and 0.9 times 255, rounded: 127.5 to 128, 178.5 to 179, 229.5 to 230.
  // The bytes promote to int before subtracting, so std::abs sees signed differences.
  return std::abs(px[i] - 128) <= 1 && std::abs(px[i + 1] - 179) <= 1 && std::abs(px[i + 2] - 230) <= 1;
}

// Lit shading without debug views; with overlays on, solid off and only the
// transparent fallback bound, every terrain fragment is discarded.
TEST(TerrainPbrFrame, LitTerrainAndOverlayHoles) {
  Probe p = scene_viewer();
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  scene.pbr_config.enabled = true;
  // Renders one frame and returns the RGB of every non-sky pixel, that is, the terrain.
  const auto terrain_pixels = [&] {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_frame(v), FrameStatus::Ok);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("rror"), std::string::npos) << err;
    auto px = read_texture_tight(v.device.get(), v.queue.get(), p.surface->last.get(), 64, 48,
                                 WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(px);
    std::vector<std::array<uint8_t, 3>> out;
    for (size_t i = 0; px && i < px->size(); i += 4)
      if (!is_sky(*px, i)) out.push_back({(*px)[i], (*px)[i + 1], (*px)[i + 2]});
    return out;
  };
  for (const char* technique : {"hard", "pcf", "pcss", "vsm", "evsm", "msm", "none"}) {
    scene.pbr_config.shadow_technique = technique;
    const auto lit = terrain_pixels();
    EXPECT_GT(lit.size(), 64u * 48u / 10) << technique;
    // Not every terrain pixel may share one colour, so lighting actually varies across the ramp.
    EXPECT_NE(std::count(lit.begin(), lit.end(), lit.front()), static_cast<long>(lit.size())) << technique;
  }
  // With overlays on, solid off and only the transparent fallback bound, every terrain fragment is
  // discarded and only sky remains.
  scene.pbr_config.overlay.enabled = true;
  scene.pbr_config.overlay.solid = false;
  EXPECT_TRUE(terrain_pixels().empty());
}

TEST(TerrainPbrBindGroup, WithoutShadowsKeepsThePreviousGroup) {
  Probe p = scene_viewer();
  auto& scene = *p.viewer->terrain_viewer;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_pbr_pipeline(scene, scene.color_format));
  // The first prepare, with shadows present, must create the bind group and the overlay stack's
  // composite.
  terrain_scene::prepare_pbr_bind_group(scene, {});
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(scene.pbr_bind_group);
  ASSERT_TRUE(scene.overlay_stack && scene.overlay_stack->composite);
  const WGPUBindGroup before = scene.pbr_bind_group.get();
  // With the CSM renderer gone, the second prepare must log the exact error line and leave the
  // previous bind group in place rather than clearing it.
  scene.csm_renderer.reset();
  testing::internal::CaptureStderr();
  terrain_scene::prepare_pbr_bind_group(scene, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ERROR] CSM renderer not initialized - cannot create PBR bind group\n");
  EXPECT_EQ(scene.pbr_bind_group.get(), before);
}

}  // namespace
}  // namespace mervane::viewer
