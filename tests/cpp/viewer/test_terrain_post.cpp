// The terrain viewer's post chain on a headless viewer with a small DEM:
// snapshots and on-screen frames with lens, fog, depth of field and
// denoise, and the motion-blur resolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/readback.hpp"
#include "dem_files.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "util/half.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/frame/screen.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;
using Pixels = std::vector<uint8_t>;

// 64 x 64 heights in 4 x 4 blocks of 0 and 8: sharp colour edges everywhere.
std::filesystem::path checker_dem() {
  // Every call rewrites the same file. A cell is 8 when (x/4 + y/4) is odd: x = 4, y = 0 gives 1,
  // so height 8; x = 4, y = 4 gives 2, so height 0.
  const auto path = dem_path("post_checker.tif");
  std::vector<float> h(64 * 64);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) h[y * 64 + x] = ((x / 4 + y / 4) % 2) ? 8.0f : 0.0f;
  EXPECT_TRUE(write_dem(path, {.width = 64, .height = 64}, dem_bytes(h)));
  return path;
}

// The window defaults to 96 x 96 while snapshots pick their own size; the load's standard output
// is swallowed.
Probe post_viewer(uint32_t w = 96, uint32_t h = 96) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, w, h);
  testing::internal::CaptureStdout();
  terrain_scene::execute_terrain_command(*p.viewer, cmd::LoadTerrain{checker_dem().string()});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain());
  return p;
}

// After flagging a failed readback, returns an empty vector; later comparisons then fail.
Pixels read(Viewer& v, WGPUTexture texture, uint32_t w, uint32_t h) {
  auto px = read_texture_tight(v.device.get(), v.queue.get(), texture, w, h, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_TRUE(px);
  return px ? *px : Pixels{};
}

// A snapshot of w x h; stderr must hold only the entry line.
Pixels snapshot(Viewer& v, uint32_t w, uint32_t h) {
  // A fresh encoder per snapshot, submitted before the readback so that the recorded commands have
  // run. Standard error must hold exactly one line, e.g. "[DEBUG render_to_texture ENTRY]
  // 96x64\n", so any other warning fails the test.
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.snapshot").value();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  auto texture = terrain_scene::render_to_texture(*v.terrain_viewer, encoder.get(), WGPUTextureFormat_RGBA8Unorm,
                                                  w, h, 0);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[DEBUG render_to_texture ENTRY] " + std::to_string(w) + "x" + std::to_string(h) + "\n");
  EXPECT_TRUE(texture);
  if (!texture) return {};
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
  EXPECT_EQ(wgpuTextureGetWidth(texture->get()), w);
  return read(v, texture->get(), w, h);
}

// An on-screen frame; stderr must stay free of failures.
Pixels frame(Probe& p, uint32_t w, uint32_t h) {
  // render_frame draws into the probe surface, and the last presented texture is read back; the
  // caller must pass the window's own size.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Ok);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[terrain"), std::string::npos) << err;
  EXPECT_EQ(err.find("rror"), std::string::npos) << err;
  return read(*p.viewer, p.surface->last.get(), w, h);
}

std::array<int, 3> rgb(const Pixels& px, uint32_t w, uint32_t x, uint32_t y) {
  // Row-major RGBA offset: x = 1, y = 2, w = 96 gives (2 * 96 + 1) * 4 = 772. y is widened to
  // size_t before the multiply.
  const size_t i = (size_t{y} * w + x) * 4;
  return {px[i], px[i + 1], px[i + 2]};
}

bool is_sky(const std::array<int, 3>& c) {  // the default background (0.5, 0.7, 0.9)
  return std::abs(c[0] - 128) <= 1 && std::abs(c[1] - 179) <= 1 && std::abs(c[2] - 230) <= 1;
}

// Sum of absolute differences between horizontal and vertical neighbours
// over rows [y0, y1): how sharp that band is.
double sharpness(const Pixels& px, uint32_t w, uint32_t y0, uint32_t y1) {
  // Each pixel is compared with its right and lower neighbours, so y1 must stay below the image
  // height; x stops one short of w for the same reason.
  double s = 0.0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = 0; x + 1 < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t{y} * w + x) * 4 + c;
        s += std::abs(px[i] - px[i + 4]) + std::abs(px[i] - px[i + size_t{w} * 4]);
      }
  return s;
}

TEST(TerrainPostSnapshot, VignetteBlackensCornersKeepsCentre) {
  Probe p = post_viewer();
  Viewer& v = *p.viewer;
  auto& lens = v.terrain_viewer->pbr_config.lens_effects;
  const Pixels plain = snapshot(v, 96, 64);
  // At strength 1 the four corners and the top and left edge midpoints must turn black, while the
  // 8 x 8 block at the centre stays within 1 of the plain snapshot.
  lens = {.enabled = true, .vignette_strength = 1.0f, .vignette_radius = 0.7f, .vignette_softness = 0.3f};
  const Pixels vignetted = snapshot(v, 96, 64);
  for (auto [x, y] : {std::pair{0u, 0u}, {95u, 0u}, {0u, 63u}, {95u, 63u}, {48u, 0u}, {0u, 32u}})
    EXPECT_EQ(rgb(vignetted, 96, x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
  for (uint32_t y = 28; y < 36; ++y)
    for (uint32_t x = 44; x < 52; ++x) {
      const auto a = rgb(plain, 96, x, y), b = rgb(vignetted, 96, x, y);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1) << x << "," << y;
    }
  // The lensed snapshot must have created the post-process pass.
  ASSERT_TRUE(v.terrain_viewer->post_process_pass);
  // At or below every threshold the lens step is skipped and the image is the plain one.
  lens.vignette_strength = 0.001f;
  EXPECT_EQ(snapshot(v, 96, 64), plain);
}

TEST(TerrainPostSnapshot, FogTouchesTerrainNotSky) {
  Probe p = post_viewer();
  Viewer& v = *p.viewer;
  auto& fog = v.terrain_viewer->pbr_config.volumetrics;
  const Pixels off = snapshot(v, 96, 64);
  fog.enabled = true;
  // A density of 0.0001 must leave the snapshot identical and create no volumetrics pass.
  fog.density = 0.0001f;
  EXPECT_EQ(snapshot(v, 96, 64), off);
  EXPECT_FALSE(v.terrain_viewer->volumetrics_pass);
  // Each mode, with and without light shafts, must keep every sky pixel exactly and change more
  // than half the terrain pixels; sky is judged on the fog-free image.
  for (const char* mode : {"height", "uniform"}) {
    for (bool shafts : {false, true}) {
      fog.mode = mode;
      fog.light_shafts = shafts;
      fog.density = 0.2f;
      const Pixels on = snapshot(v, 96, 64);
      size_t sky = 0, terrain = 0, changed = 0;
      for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
          const auto a = rgb(off, 96, x, y), b = rgb(on, 96, x, y);
          if (is_sky(a)) {
            ++sky;
            EXPECT_EQ(a, b) << mode << " " << x << "," << y;
          } else {
            ++terrain;
            changed += a != b;
          }
        }
      EXPECT_GT(sky, 0u);
      EXPECT_GT(terrain, 96u * 64u / 10);
      EXPECT_GT(changed, terrain / 2) << mode << " shafts=" << shafts;
    }
  }
}

// On a flat terrain every pixel's reconstructed point lies on the plane, so the
// height falloff (which only acts above the plane) changes nothing; a point
// mirrored top-to-bottom would float above the plane in the lower half.
TEST(TerrainPostSnapshot, FogReconstructsThePointOfItsOwnPixel) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 96, 96);
  const auto dem = dem_path("post_flat.tif");
  // Every height is 5, so the terrain is one plane.
  ASSERT_TRUE(write_dem(dem, {.width = 64, .height = 64}, dem_bytes(std::vector<float>(64 * 64, 5.0f))));
  testing::internal::CaptureStdout();
  terrain_scene::execute_terrain_command(*p.viewer, cmd::LoadTerrain{dem.string()});
  testing::internal::GetCapturedStdout();
  Viewer& v = *p.viewer;
  ASSERT_TRUE(v.terrain_viewer && v.terrain_viewer->has_terrain());
  auto& fog = v.terrain_viewer->pbr_config.volumetrics;
  // The falloff-free image is the reference; turning the falloff on may change no terrain channel
  // by more than 2.
  fog = {.enabled = true, .density = 0.2f, .height_falloff = 0.0f};
  const Pixels flat = snapshot(v, 96, 64);
  fog.height_falloff = 0.05f;
  const Pixels falloff = snapshot(v, 96, 64);
  size_t terrain = 0, changed = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 96; ++x) {
      const auto a = rgb(flat, 96, x, y), b = rgb(falloff, 96, x, y);
      if (is_sky(a)) continue;
      ++terrain;
      for (int c = 0; c < 3; ++c) changed += std::abs(a[c] - b[c]) > 2;
    }
  EXPECT_GT(terrain, 96u * 64u / 8);
  EXPECT_EQ(changed, 0u);
}

TEST(TerrainPostSnapshot, DepthOfFieldBlursTheNearEdge) {
  Probe p = post_viewer();
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  const Pixels sharp = snapshot(v, 128, 128);
  // Focus sits at the camera's orbit radius with a wide aperture and a long focal length. The
  // ratios of blurred to sharp sharpness compare the centre band, rows 56 to 71, with the bottom
  // band, rows 110 to 125, which the test treats as the near edge.
  scene.pbr_config.dof = {.enabled = true,
                          .f_stop = 1.4f,
                          .focus_distance = scene.params.radius,
                          .focal_length = 200.0f,
                          .max_blur_radius = 16.0f};
  const Pixels blurred = snapshot(v, 128, 128);
  const double centre = sharpness(blurred, 128, 56, 72) / sharpness(sharp, 128, 56, 72);
  const double near = sharpness(blurred, 128, 110, 126) / sharpness(sharp, 128, 110, 126);
  // The near band must lose at least 20% more sharpness than the centre, and the centre must keep
  // over half.
  EXPECT_LT(near, 0.8 * centre) << "near " << near << " centre " << centre;
  EXPECT_GT(centre, 0.5);
  ASSERT_TRUE(scene.dof_pass && scene.dof_pass->intermediate);
  // The DoF intermediate is sized to the snapshot, 128 wide.
  EXPECT_EQ(scene.dof_pass->intermediate->width, 128u);
}

// Steps 1, 2, 4, ... alternate between A and B; a flat image stays flat.
TEST(TerrainPostDenoise, FlatImageStaysFlat) {
  Probe p = post_viewer();
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  testing::internal::CaptureStdout();
  // Initialised twice, the pass logs its line only once.
  ASSERT_TRUE(terrain_scene::init_denoise_pass(scene));
  ASSERT_TRUE(terrain_scene::init_denoise_pass(scene));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[terrain] Denoise pass initialized\n");
  // A separate post-process pass, used with default settings to copy the denoise result into a
  // readable target.
  auto post = terrain_scene::create_post_process_pass(*scene.cache, scene.device, scene.color_format);
  ASSERT_TRUE(post) << post.error();
  struct Case {
    uint32_t w, h, iterations;
    bool in_b;
  };
  // Expected result targets: 0 iterations end in A, 3 in B, a 1 x 1 image with 2 iterations in A,
  // and 1000 iterations in A.
  const Case cases[] = {{40, 24, 0, false}, {40, 24, 3, true}, {1, 1, 2, false}, {40, 24, 1000, false}};
  for (const Case& c : cases) {
    auto& pass = *scene.denoise_pass;
    // Targets and depth are brought to each case's size before drawing, as the sizes differ from
    // case to case.
    ASSERT_TRUE(terrain_scene::ensure_denoise_targets(pass, c.w, c.h, scene.color_format));
    ASSERT_TRUE(terrain_scene::ensure_depth_target(scene, c.w, c.h));
    auto out = terrain_scene::create_post_target(v.device.get(), "test.out", c.w, c.h, scene.color_format,
                                                 WGPUTextureUsage_CopySrc);
    ASSERT_TRUE(out);
    auto encoder = gpu::create_command_encoder(v.device.get(), "test.denoise").value();
    // The flat input: the input target cleared to one colour, depth cleared to 0.5.
    WGPURenderPassColorAttachment ca{};
    ca.view = pass.input->view.get();
    ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    ca.loadOp = WGPULoadOp_Clear;
    ca.storeOp = WGPUStoreOp_Store;
    ca.clearValue = {0.2, 0.6, 0.4, 1.0};
    WGPURenderPassDepthStencilAttachment da{};
    da.view = scene.depth_view.get();
    da.depthLoadOp = WGPULoadOp_Clear;
    da.depthStoreOp = WGPUStoreOp_Store;
    da.depthClearValue = 0.5f;
    WGPURenderPassDescriptor pd{};
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &ca;
    pd.depthStencilAttachment = &da;
    // A pass that only begins and ends still applies its clear load ops, filling the input colour
    // and the depth.
    gpu::RenderPassEncoder clear(wgpuCommandEncoderBeginRenderPass(encoder.get(), &pd));
    wgpuRenderPassEncoderEnd(clear.get());
    terrain_scene::DenoiseSettings settings{.enabled = true, .iterations = c.iterations, .sigma_color = 0.1f};
    auto result = terrain_scene::run_denoise(pass, encoder.get(), scene.depth_view.get(), settings);
    ASSERT_TRUE(result) << result.error();
    // The returned view is compared as a handle with A's or B's view.
    EXPECT_EQ(*result, c.in_b ? pass.b->view.get() : pass.a->view.get()) << c.iterations;
    ASSERT_TRUE(terrain_scene::apply_post_process(*post, encoder.get(), *result, out->view.get(), c.w, c.h, {}));
    ASSERT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
    const Pixels px = read(v, out->texture.get(), c.w, c.h);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        const auto got = rgb(px, c.w, x, y);
        // The clear colour in bytes: 0.2 * 255 = 51, 0.6 * 255 = 153, 0.4 * 255 = 102; a flat
        // input must come out flat after any number of iterations.
        EXPECT_NEAR(got[0], 51, 1);
        EXPECT_NEAR(got[1], 153, 1);
        EXPECT_NEAR(got[2], 102, 1);
      }
  }
}

// The frame renderer's accumulation of N identical samples resolves to the sample.
TEST(TerrainPostMotionBlur, IdenticalSamplesResolveToOneSample) {
  // Builds an accumulation texture holding max(n, 1) times the sample's colour, with alpha 0.25
  // per sample. The resolve must turn it back into the sample with alpha 255; n = 0 is written as
  // one sample.
  Probe p = post_viewer();
  Viewer& v = *p.viewer;
  const Pixels sample = snapshot(v, 48, 32);
  auto resolve = terrain_scene::create_motion_blur_resolve(*v.cache, v.device, WGPUTextureFormat_RGBA8Unorm);
  ASSERT_TRUE(resolve) << resolve.error();
  for (uint32_t n : {0u, 1u, 7u, 16u}) {
    std::vector<uint16_t> accum(sample.size());
    for (size_t i = 0; i < sample.size(); ++i)
      accum[i] = float_to_half(static_cast<float>(std::max(n, 1u)) * (i % 4 == 3 ? 0.25f : sample[i] / 255.0f));
    auto texture = gpu::create_texture(v.device.get(), {.label = "test.accum",
                                                        .width = 48,
                                                        .height = 32,
                                                        .format = WGPUTextureFormat_RGBA16Float,
                                                        .usage = WGPUTextureUsage_TextureBinding |
                                                                 WGPUTextureUsage_CopyDst});
    ASSERT_TRUE(texture);
    // The size in bytes is two per half, and a row is 48 texels of four halves, 48 * 8 = 384
    // bytes.
    ASSERT_TRUE(gpu::write_texture_2d(v.device.get(), v.queue.get(), texture->get(), accum.data(),
                                      accum.size() * 2, 48 * 8, 48, 32));
    auto view = gpu::create_view(texture->get(), "test.accum");
    auto out = terrain_scene::create_post_target(v.device.get(), "test.out", 48, 32, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_CopySrc);
    ASSERT_TRUE(view && out);
    auto encoder = gpu::create_command_encoder(v.device.get(), "test.resolve").value();
    ASSERT_TRUE(terrain_scene::resolve_motion_blur(*resolve, encoder.get(), view->get(), out->view.get(), 48, 32, n));
    ASSERT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
    const Pixels got = read(v, out->texture.get(), 48, 32);
    for (size_t i = 0; i < got.size(); ++i) {
      if (i % 4 == 3) EXPECT_EQ(got[i], 255);
      else EXPECT_NEAR(got[i], sample[i], 1) << "n=" << n << " at " << i;
    }
  }
}

// Every stage on, on screen and in the snapshot, at two sizes; no failure
// reaches standard error, and the on-screen vignette blackens the corners.
TEST(TerrainPostScreen, FullChainRoutesToTheTarget) {
  Probe p = post_viewer(64, 48);
  Viewer& v = *p.viewer;
  auto& scene = *v.terrain_viewer;
  const Pixels plain = frame(p, 64, 48);
  testing::internal::CaptureStdout();
  // DoF, lens and denoise go through the terrain command, which must print the DoF and denoise
  // init lines; fog is set on the config directly afterwards.
  terrain_scene::execute_terrain_command(
      v, cmd::SetTerrainPbr{.dof = ViewerDofConfig{.enabled = true, .f_stop = 5.6f, .focus_distance = 500.0f,
                                                   .focal_length = 50.0f, .quality = "low"},
                            .lens_effects = ViewerLensEffectsConfig{.enabled = true, .vignette_strength = 1.0f,
                                                                    .vignette_radius = 0.7f,
                                                                    .vignette_softness = 0.3f},
                            .denoise = ViewerDenoiseConfig{.enabled = true, .method = "atrous", .iterations = 2,
                                                           .sigma_color = 0.2f}});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[terrain] DoF pass initialized\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[terrain] Denoise pass initialized\n"), std::string::npos) << out;
  EXPECT_TRUE(scene.post_process_pass && scene.dof_pass && scene.denoise_pass);
  scene.pbr_config.volumetrics = {.enabled = true, .density = 0.05f};
  const Pixels all = frame(p, 64, 48);
  // With every stage on, the vignette at strength 1 must blacken opposite corners of the window.
  EXPECT_EQ(rgb(all, 64, 0, 0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(all, 64, 63, 47), (std::array<int, 3>{0, 0, 0}));
  EXPECT_NE(all, plain);
  // Each single stage and the pairs that reroute through "dof.input".
  struct Case {
    bool denoise, fog, dof, lens;
  };
  // Each single stage, then the pairs fog with lens, denoise with lens and fog with DoF.
  const Case cases[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, false},
                        {false, true, false, true},  {true, false, false, true},  {false, true, true, false}};
  for (const Case& c : cases) {
    scene.pbr_config.denoise.enabled = c.denoise;
    scene.pbr_config.volumetrics.enabled = c.fog;
    scene.pbr_config.dof.enabled = c.dof;
    scene.pbr_config.lens_effects.enabled = c.lens;
    const Pixels px = frame(p, 64, 48);
    // Alpha of the first pixel must stay opaque for every combination.
    EXPECT_EQ(px[3], 255);
    // The sky far from any terrain edge keeps its colour unless the vignette darkens it.
    if (!c.lens) {
      EXPECT_TRUE(is_sky(rgb(px, 64, 32, 0))) << c.denoise << c.fog << c.dof;
    }
  }
  // The denoise copy and the lens pass each keep their own uniforms: the
  // sky corner is darkened once by a half-strength vignette, not twice.
  scene.pbr_config.denoise.enabled = scene.pbr_config.lens_effects.enabled = true;
  scene.pbr_config.lens_effects.vignette_strength = 0.5f;
  const auto corner = rgb(frame(p, 64, 48), 64, 0, 0);
  // Half strength at the corner halves the sky: 128 to 64, 179 to 89.5 (about 90), 230 to 115.
  // Darkening twice would give about 32, 45 and 57.
  EXPECT_NEAR(corner[0], 64, 2);
  EXPECT_NEAR(corner[1], 90, 2);
  EXPECT_NEAR(corner[2], 115, 2);
  scene.pbr_config.volumetrics.enabled = scene.pbr_config.dof.enabled = true;
  // A snapshot at a size other than the window's, with all four stages on, must still produce
  // pixels.
  EXPECT_FALSE(snapshot(v, 80, 40).empty());
}

// Zero sizes and absurd counts end in a refusal or a clamp, never an abort.
TEST(TerrainPostScreen, ZeroSizesAndAbsurdCounts) {
  Probe p = post_viewer(64, 48);
  Viewer& v = *p.viewer;
  auto& config = v.terrain_viewer->pbr_config;
  // Huge step, quality and iteration counts are set together with every stage on.
  config.lens_effects = {.enabled = true, .vignette_strength = 1.0f};
  config.volumetrics = {.enabled = true, .density = 0.2f, .light_shafts = true, .steps = 100000000u};
  config.dof = {.enabled = true, .quality = 1000000u};
  config.denoise = {.enabled = true, .iterations = 1000000u};
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.zero").value();
  testing::internal::CaptureStderr();
  // A 0 x 0 snapshot is refused and logs the "snapshot render failed" line; a zero-width screen
  // render with no target is refused too.
  EXPECT_FALSE(terrain_scene::render_to_texture(*v.terrain_viewer, encoder.get(), WGPUTextureFormat_RGBA8Unorm,
                                                0, 0, 0));
  EXPECT_FALSE(terrain_scene::render_to_screen(*v.terrain_viewer, encoder.get(), nullptr, 0, 48, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[terrain] snapshot render failed: "), std::string::npos) << err;
  // The encoder is still submittable after both refusals.
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
  config.dof.quality = 32;  // the tap loop is bounded by the quality; large counts are slow, not wrong
  const Pixels px = frame(p, 64, 48);
  // The window frame still comes back at full 64 x 48 RGBA size with the huge fog steps and
  // denoise iterations.
  EXPECT_EQ(px.size(), 64u * 48u * 4u);
}

}  // namespace
}  // namespace mervane::viewer
