// The viewer's terrain pass: its uniforms (no GPU), and the pass on a
// renderer with and without a viewer terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "terrain/viewer_pass.hpp"

namespace mervane {
namespace {

using terrain::ViewerTerrain;

// view x p for a column-major matrix.
std::array<float, 4> mul(const Mat4& m, std::array<float, 4> p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += at(m, r, c) * p[c];
  return out;
}

ViewerTerrain orbit(float radius, float phi, float theta) {
  ViewerTerrain vt;
  vt.width = vt.height = 64;
  vt.height_min = -1.0f;
  vt.height_max = 1.0f;
  vt.camera_radius = radius;
  vt.camera_phi_deg = phi;
  vt.camera_theta_deg = theta;
  vt.fov_deg = 20.0f;
  return vt;
}

TEST(ViewerUniforms, SpacingRangeSunAndFarFollowTheTerrain) {
  ViewerTerrain vt = orbit(100.0f, 30.0f, 60.0f);
  vt.width = 1024;
  vt.height = 512;
  vt.height_min = 10.0f;
  vt.height_max = 250.0f;
  vt.sun_azimuth_deg = 90.0f;
  vt.sun_elevation_deg = 0.0f;
  const terrain::TerrainUniforms u = terrain::viewer_uniforms(vt, 200, 100);
  EXPECT_FLOAT_EQ(u.spacing_h_exag[0], 4.0f);
  EXPECT_FLOAT_EQ(u.spacing_h_exag[1], 240.0f);
  EXPECT_FLOAT_EQ(u.spacing_h_exag[2], 1.0f);
  EXPECT_NEAR(u.sun_exposure[0], 1.0f, 1e-6f);
  EXPECT_NEAR(u.sun_exposure[1], 0.0f, 1e-6f);
  EXPECT_NEAR(u.sun_exposure[2], 0.0f, 1e-6f);
  EXPECT_EQ(u.sun_exposure[3], 1.0f);
  // Depth 0..1 from near 1 to far 10 x r = 1000.
  for (auto [z, depth] : {std::pair{-1.0f, 0.0f}, std::pair{-1000.0f, 1.0f}}) {
    const auto clip = mul(u.proj, {0, 0, z, 1});
    EXPECT_NEAR(clip[2] / clip[3], depth, 1e-5f) << z;
  }
  EXPECT_NEAR(at(u.proj, 0, 0) * 2.0f, at(u.proj, 1, 1), 1e-5f);  // aspect 2
  // The eye sits at the orbit position around (0, c, 0): it maps to the view origin.
  const float t = 60.0f * 0.017453292f, p = 30.0f * 0.017453292f;
  const auto eye = mul(u.view, {100 * std::sin(t) * std::cos(p), 130 + 100 * std::cos(t),
                                100 * std::sin(t) * std::sin(p), 1});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i], 0.0f, 1e-3f);
  const auto centre = mul(u.view, {0, 130, 0, 1});
  EXPECT_NEAR(centre[2], -100.0f, 1e-3f);
}

TEST(ViewerUniforms, CameraAtThePolesStaysFinite) {
  for (float theta : {0.0f, 180.0f}) {
    const terrain::TerrainUniforms u = terrain::viewer_uniforms(orbit(10.0f, 0.0f, theta), 64, 64);
    for (float v : u.view) ASSERT_TRUE(std::isfinite(v)) << "theta " << theta;
    const auto centre = mul(u.view, {0, 0, 0, 1});
    EXPECT_NEAR(centre[2], -10.0f, 1e-4f) << "theta " << theta;
  }
}

class ViewerPassTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      const GpuContext& ctx = gpu_context();
      auto r = terrain::create_terrain_renderer(*ctx.cache, ctx.queue.clone(), ctx.adapter.clone());
      ASSERT_TRUE(r) << r.error();
      renderer_ = std::move(r).value().release();
    } catch (const GpuContextError& e) {
      skip_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete renderer_;
    renderer_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "no GPU adapter: " << skip_;
    ASSERT_NE(renderer_, nullptr);
  }

  // A 64x64 flat map at height 0 as the renderer's viewer terrain.
  static ViewerTerrain with_height_view(ViewerTerrain vt) {
    WGPUDevice d = renderer_->device.get();
    auto tex = gpu::create_texture(d, {.label = "test-viewer-height", .width = 64, .height = 64,
                                       .format = WGPUTextureFormat_R32Float,
                                       .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    EXPECT_TRUE(tex);
    const std::vector<float> zeros(64 * 64, 0.0f);
    EXPECT_TRUE(gpu::write_texture_2d(d, renderer_->queue.get(), tex->get(), zeros.data(), zeros.size() * 4, 256,
                                      64, 64));
    vt.height_view = std::move(gpu::create_view(tex->get(), "test-viewer-height")).value();
    return vt;
  }

  // Runs the pass into a fresh 64x64 target; empty when it drew nothing.
  std::vector<uint8_t> run(bool* drawn) {
    WGPUDevice d = renderer_->device.get();
    auto target = gpu::create_texture(d, {.label = "test-viewer-target", .width = 64, .height = 64,
                                          .format = WGPUTextureFormat_RGBA8Unorm,
                                          .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc});
    EXPECT_TRUE(target);
    auto view = std::move(gpu::create_view(target->get(), "test-viewer-target")).value();
    auto encoder = std::move(gpu::create_command_encoder(d, "test-viewer-encoder")).value();
    const uint64_t errors = gpu::uncaptured_error_count();
    *drawn = terrain::render_terrain_viewer_frame(*renderer_, encoder.get(), view.get(), 64, 64);
    auto ok = gpu::submit(d, renderer_->queue.get(), std::move(encoder));
    EXPECT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
    if (!*drawn) return {};
    auto pixels = read_texture_tight(d, renderer_->queue.get(), target->get(), 64, 64, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(pixels);
    return pixels ? std::move(pixels).value() : std::vector<uint8_t>();
  }

  static inline terrain::TerrainRenderer* renderer_ = nullptr;
  static inline std::string skip_;
};

TEST_F(ViewerPassTest, WithoutViewerTerrainNothingIsRecorded) {
  renderer_->viewer_terrain.reset();
  bool drawn = true;
  run(&drawn);  // the encoder still finishes and submits cleanly
  EXPECT_FALSE(drawn);
}

TEST_F(ViewerPassTest, RefusesAMissingHeightViewOrAnEmptyMap) {
  renderer_->viewer_terrain.reset();
  auto missing = terrain::set_viewer_terrain(*renderer_, orbit(1.5f, 90.0f, 90.0f));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("height map view is missing"), std::string::npos) << missing.error();
  ViewerTerrain empty = with_height_view(orbit(1.5f, 90.0f, 90.0f));
  empty.width = 0;
  auto zero = terrain::set_viewer_terrain(*renderer_, std::move(empty));
  ASSERT_FALSE(zero);
  EXPECT_NE(zero.error().find("got 0x64"), std::string::npos) << zero.error();
  EXPECT_FALSE(renderer_->viewer_terrain);
}

// The 0.25-wide terrain fills the middle of the view; the corners keep the
// clear colour (0.5, 0.7, 0.9) x min(sun intensity, 1).
TEST_F(ViewerPassTest, DrawsTheTerrainInTheMiddleOverTheClearColour) {
  struct Case {
    float intensity;
    uint8_t clear[3];
  } cases[] = {{2.0f, {128, 179, 230}}, {0.5f, {64, 89, 115}}};
  for (const Case& c : cases) {
    ViewerTerrain vt = with_height_view(orbit(1.5f, 90.0f, 90.0f));
    vt.sun_intensity = c.intensity;
    ASSERT_TRUE(terrain::set_viewer_terrain(*renderer_, std::move(vt)));
    bool drawn = false;
    const std::vector<uint8_t> px = run(&drawn);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    auto at_px = [&](uint32_t x, uint32_t y) { return &px[(y * 64 + x) * 4]; };
    for (auto [x, y] : {std::pair{1u, 1u}, std::pair{62u, 1u}, std::pair{1u, 62u}, std::pair{62u, 62u}})
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(at_px(x, y)[i], c.clear[i], 1) << "intensity " << c.intensity;
    const uint8_t* mid = at_px(32, 32);
    EXPECT_TRUE(mid[0] != c.clear[0] || mid[1] != c.clear[1] || mid[2] != c.clear[2])
        << "intensity " << c.intensity << ": middle shows the clear colour";
  }
  renderer_->viewer_terrain.reset();
}

// The terrain shader's land shading of flat ground: ambient-to-direct mix of
// n.l with a sun of length(light rgb) = sqrt(3) x intensity.
double flat_diffuse(double n_l, double intensity) {
  return 0.32 + (0.10 - 0.32) * n_l + (0.36 - 0.10) * n_l * std::sqrt(3.0) * intensity;
}

// The linear colour an 8-bit value came from: inverts gamma 2.2 and the
// filmic curve (white 11.2) by bisection.
double linear_from_byte(double byte) {
  auto curve = [](double x) {
    const double a = 0.22, b = 0.30, c = 0.10, d = 0.20, e = 0.01, f = 0.30;
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
  };
  const double target = std::pow(byte / 255.0, 2.2) * curve(11.2);
  double lo = 0.0, hi = 11.2;
  for (int i = 0; i < 60; ++i) (curve((lo + hi) / 2) < target ? lo : hi) = (lo + hi) / 2;
  return (lo + hi) / 2;
}

// A flat map seen from above under a sun at elevation e is lit uniformly
// with n.l = sin e whatever the azimuth: relative to the zenith sun (n.l = 1)
// its linear colour scales as flat_diffuse(sin e) / flat_diffuse(1).
TEST_F(ViewerPassTest, FlatGroundIsLitBySinOfTheSunElevation) {
  struct Sun {
    float elevation, azimuth;
  };
  const Sun suns[] = {{90.0f, 0.0f}, {60.0f, 0.0f}, {30.0f, 0.0f}, {30.0f, 90.0f},
                      {30.0f, 180.0f}, {30.0f, 270.0f}, {10.0f, 45.0f}, {-20.0f, 0.0f}};
  double zenith = 0.0;
  for (const Sun& sun : suns) {
    ViewerTerrain vt = with_height_view(orbit(1.5f, 90.0f, 90.0f));
    vt.sun_elevation_deg = sun.elevation;
    vt.sun_azimuth_deg = sun.azimuth;
    ASSERT_TRUE(terrain::set_viewer_terrain(*renderer_, std::move(vt)));
    bool drawn = false;
    const std::vector<uint8_t> px = run(&drawn);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(px.size(), 64u * 64u * 4u);
    // The middle 16 x 16 pixels all show the ground.
    double sum = 0.0;
    int lo = 255, hi = 0;
    for (uint32_t y = 24; y < 40; ++y)
      for (uint32_t x = 24; x < 40; ++x) {
        const int g = px[(y * 64 + x) * 4 + 1];
        sum += g;
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
    const std::string where =
        "sun elevation " + std::to_string(sun.elevation) + ", azimuth " + std::to_string(sun.azimuth);
    EXPECT_LE(hi - lo, 1) << where;
    const double linear = linear_from_byte(sum / 256.0);
    if (sun.elevation == 90.0f) zenith = linear;
    ASSERT_GT(zenith, 0.0);
    const double n_l = std::max(std::sin(double(sun.elevation) * 0.017453292), 0.0);
    EXPECT_NEAR(linear / zenith, flat_diffuse(n_l, 1.0) / flat_diffuse(1.0, 1.0), 0.02) << where;
  }
  renderer_->viewer_terrain.reset();
}

}  // namespace
}  // namespace mervane
