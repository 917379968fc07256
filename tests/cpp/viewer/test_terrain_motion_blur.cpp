// Motion-blurred terrain-viewer snapshots through the overlay stage of a
// probe viewer with a small checkered DEM: sample times, the average of the
// samples, the sample-count clamp, the lens step and the encoder slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/readback.hpp"
#include "gpu/resources.hpp"
#include "viewer/main_loop/overlay/motion_blur.hpp"
#include "viewer/main_loop/overlay/overlay.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/frame/offscreen.hpp"
#include "viewer/terrain/scene.hpp"
#include "dem_files.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using testing_probe::Probe;
using Pixels = std::vector<uint8_t>;

constexpr uint32_t kW = 48, kH = 32;

class MotionBlurTest : public testing::Test {
 protected:
  // One viewer for the suite, with a 32 x 32 checker of heights 0 and 8.
  static void SetUpTestSuite() {
    probe_ = new Probe(testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48));
    Viewer& v = *probe_->viewer;
    const auto path = dem_path("motion_blur_checker.tif");
    std::vector<float> h(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) h[y * 32 + x] = ((x / 4 + y / 4) % 2) ? 8.0f : 0.0f;
    ASSERT_TRUE(write_dem(path, {.width = 32, .height = 32}, dem_bytes(h)));
    testing::internal::CaptureStdout();
    terrain_scene::execute_terrain_command(v, cmd::LoadTerrain{path.string()});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(v.terrain_viewer && v.terrain_viewer->has_terrain());
    v.config.snapshot_width = kW;
    v.config.snapshot_height = kH;
  }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(probe_ && probe_->viewer->terrain_viewer);
    scene.params.phi = 135.0f;
    scene.params.theta = 45.0f;
    scene.params.radius = 60.0f;
    scene.pbr_config.motion_blur = {.enabled = true, .samples = 2, .shutter_open = 0.0f, .shutter_close = 1.0f};
    scene.pbr_config.lens_effects = {};
  }
  static Probe* probe_;
  Viewer& v = *probe_->viewer;
  terrain_scene::ViewerTerrainScene& scene = *v.terrain_viewer;

  Pixels read(WGPUTexture texture, uint32_t w = kW, uint32_t h = kH) {
    auto px = read_texture_tight(v.device.get(), v.queue.get(), texture, w, h, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(px);
    return px ? *px : Pixels{};
  }

  // A plain snapshot with the camera's phi at `phi`.
  Pixels plain(float phi) {
    const float saved = scene.params.phi;
    scene.params.phi = phi;
    auto encoder = gpu::create_command_encoder(v.device.get(), "test.plain").value();
    testing::internal::CaptureStderr();
    auto texture = terrain_scene::render_to_texture(scene, encoder.get(), scene.color_format, kW, kH, 0);
    testing::internal::GetCapturedStderr();
    scene.params.phi = saved;
    EXPECT_TRUE(texture);
    EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
    return texture ? read(texture->get()) : Pixels{};
  }

  struct Shot {
    Pixels pixels;
    std::string out, err;
    WGPUTextureUsage usage = WGPUTextureUsage_None;
  };

  // The overlay stage of one snapshot frame; the snapshot it leaves.
  Shot snapshot_frame() {
    v.snapshot_request = "unused.png";
    FrameStatus failure = FrameStatus::Lost;
    auto frame = begin_frame(v, failure);
    EXPECT_TRUE(frame);
    if (!frame) return {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Held so the replaced encoder's address cannot be handed to the new one.
    const gpu::CommandEncoder before = frame->encoder.clone();
    render_overlays_and_terrain(v, *frame, pack_render_gate(false, true, true, true, true, true));
    Shot shot;
    // Only the motion-blur lines of standard output (the frame has others).
    std::istringstream lines(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("[terrain] Motion blur", 0) == 0) shot.out += line + "\n";
    shot.err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(frame->encoder);
    if (motion_blur_applies(scene)) {
      EXPECT_NE(frame->encoder.get(), before.get());
    }
    EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
    v.snapshot_request.reset();
    EXPECT_TRUE(v.snapshot_texture);
    if (!v.snapshot_texture) return shot;
    EXPECT_EQ(wgpuTextureGetWidth(v.snapshot_texture.get()), kW);
    EXPECT_EQ(wgpuTextureGetHeight(v.snapshot_texture.get()), kH);
    shot.usage = wgpuTextureGetUsage(v.snapshot_texture.get());
    shot.pixels = read(v.snapshot_texture.get());
    gpu::Texture used = std::move(v.snapshot_texture);
    // No validation error or failure line reached standard error.
    EXPECT_EQ(shot.err.find("rror"), std::string::npos) << shot.err;
    EXPECT_EQ(shot.err.find("failed"), std::string::npos) << shot.err;
    return shot;
  }
};
Probe* MotionBlurTest::probe_ = nullptr;

int max_rgb_diff(const Pixels& a, const Pixels& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

Pixels average(const Pixels& a, const Pixels& b) {
  Pixels out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>((int(a[i]) + int(b[i]) + 1) / 2);
  return out;
}

TEST(MotionBlurSampleTime, CentresOfTheShutterSlices) {
  struct Case {
    uint32_t j, n;
    float open, close, t;
  };
  const Case cases[] = {
      {0, 2, 0.0f, 1.0f, 0.25f}, {1, 2, 0.0f, 1.0f, 0.75f}, {0, 1, 0.0f, 1.0f, 0.5f},
      {0, 8, 0.2f, 0.6f, 0.225f},  // inside a partial shutter
      {3, 4, 1.0f, 0.0f, 0.125f},  // close below open runs backwards
      {0, 4, 0.5f, 0.5f, 0.5f},    // a closed shutter keeps every sample at one time
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(motion_blur_sample_time(c.j, c.n, c.open, c.close), c.t) << c.j << "/" << c.n;
}

TEST_F(MotionBlurTest, ZeroDeltasEqualOneSample) {
  scene.pbr_config.motion_blur.samples = 8;
  const Pixels one = plain(135.0f);
  const Shot shot = snapshot_frame();
  EXPECT_EQ(shot.out, "[terrain] Motion blur: 8 samples rendered\n");
  ASSERT_EQ(shot.pixels.size(), one.size());
  EXPECT_LE(max_rgb_diff(shot.pixels, one), 1);
  for (size_t i = 3; i < shot.pixels.size(); i += 4) ASSERT_EQ(shot.pixels[i], 255) << i;
  // Lens off: the resolve's own output, which can be bound as a texture.
  EXPECT_TRUE(shot.usage & WGPUTextureUsage_TextureBinding);
}

// Two samples over a 0..1 shutter average the views at t = 0.25 and 0.75,
// not those at the shutter's ends; the camera is put back afterwards.
TEST_F(MotionBlurTest, TwoSamplesLandAtAQuarterAndThreeQuarters) {
  constexpr float kDelta = 40.0f;
  scene.pbr_config.motion_blur.cam_phi_delta = kDelta;
  const Pixels expected = average(plain(135.0f + 0.25f * kDelta), plain(135.0f + 0.75f * kDelta));
  const Pixels ends = average(plain(135.0f), plain(135.0f + kDelta));
  const Shot shot = snapshot_frame();
  EXPECT_EQ(shot.out, "[terrain] Motion blur: 2 samples rendered\n");
  EXPECT_LE(max_rgb_diff(shot.pixels, expected), 1);
  EXPECT_GT(max_rgb_diff(shot.pixels, ends), 20);
  EXPECT_EQ(scene.params.phi, 135.0f);
  EXPECT_EQ(scene.params.theta, 45.0f);
  EXPECT_EQ(scene.params.radius, 60.0f);
}

// The window keeps the unblurred frame of the snapshot frame.
TEST_F(MotionBlurTest, OnScreenFrameIsNotBlurred) {
  scene.pbr_config.motion_blur.enabled = false;
  snapshot_frame();
  const Pixels sharp = read(probe_->surface->last.get(), 64, 48);
  scene.pbr_config.motion_blur.enabled = true;
  scene.pbr_config.motion_blur.cam_phi_delta = 40.0f;
  snapshot_frame();
  const Pixels screen = read(probe_->surface->last.get(), 64, 48);
  EXPECT_EQ(max_rgb_diff(screen, sharp), 0);
}

// Counts come through the command's clamp (0 is one sample, that is a plain
// snapshot; at most 64), and a count written past it is clamped again.
TEST_F(MotionBlurTest, SampleCountsClamp) {
  struct Case {
    bool through_command;
    uint32_t samples;
    const char* line;
  };
  const Case cases[] = {
      {true, 0, ""},
      {true, 1000, "[terrain] Motion blur: 64 samples rendered\n"},
      {false, 4'000'000'000u, "[terrain] Motion blur: 64 samples rendered\n"},
  };
  for (const Case& c : cases) {
    if (c.through_command) {
      testing::internal::CaptureStdout();
      terrain_scene::execute_terrain_command(
          v, cmd::SetTerrainPbr{.motion_blur = ViewerMotionBlurConfig{.enabled = true, .samples = c.samples,
                                                                      .shutter_open = 0.0f, .shutter_close = 1.0f}});
      testing::internal::GetCapturedStdout();
    } else {
      scene.pbr_config.motion_blur.samples = c.samples;
    }
    const Shot shot = snapshot_frame();
    EXPECT_EQ(shot.out, c.line) << c.samples;
  }
}

// Lens on: the samples go without distortion and fringes, the resolved image
// gets the whole lens pass once, and the settings are restored.
TEST_F(MotionBlurTest, LensPassAppliesOnceToTheResolvedImage) {
  scene.pbr_config.lens_effects = {.enabled = true, .distortion = 0.2f, .chromatic_aberration = 0.01f,
                                   .vignette_strength = 0.0f, .vignette_radius = 0.7f, .vignette_softness = 0.3f};
  const Pixels sharp_plain = [&] {
    scene.pbr_config.lens_effects.enabled = false;
    Pixels px = plain(135.0f);
    scene.pbr_config.lens_effects.enabled = true;
    return px;
  }();
  const Pixels lensed_plain = plain(135.0f);  // distortion and fringes applied once
  const Shot shot = snapshot_frame();
  EXPECT_EQ(shot.out, "[terrain] Motion blur: 2 samples rendered\n");
  EXPECT_LE(max_rgb_diff(shot.pixels, lensed_plain), 2);
  EXPECT_GT(max_rgb_diff(shot.pixels, sharp_plain), 20);
  EXPECT_FALSE(shot.usage & WGPUTextureUsage_TextureBinding);  // the lens output
  EXPECT_EQ(scene.pbr_config.lens_effects.distortion, 0.2f);
  EXPECT_EQ(scene.pbr_config.lens_effects.chromatic_aberration, 0.01f);
}

}  // namespace
}  // namespace mervane::viewer
