/*
 * Tests screen-space reflections on a 64 by 64 G-buffer. Each test fills the G-buffer with a
 * synthetic scene, aims the test camera at it, runs the effect chain and reads back the hit,
 * filtered, final or composited textures, or the ray statistics. SetUp builds a manager with SSR
 * enabled and uploads the step count and thickness. load must run before execute so that the
 * G-buffer and cameras are current. Statistics are produced only when execute gets a destination.
 * They are then taken with collect_ssr_stats, whose result may succeed yet hold nothing, meaning
 * no read-back is pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::screen_space {
namespace {

using screen_space_test::GBufferContents;
using screen_space_test::Texel;

// Width and height of both the G-buffer and the manager; pixel (x, y) is stored at index y * kSize
// + x.
constexpr uint32_t kSize = 64;
constexpr Texel kFloor{0.5f, 0.5f, 0.5f, 1.0f};  // grey metal: F0 = 0.5
// Pure red, so a reflected card shows in the composite as red well above green.
constexpr Texel kCard{1.0f, 0.0f, 0.0f, 1.0f};

// The test camera's view of a floor at y = -1 up to depth 10 and, when
// `card`, a red card facing the camera at z = -3 over x in [-0.5, 0.5],
// y in [-1, 0]. Roughness is 0.5 (the fixture's), so rays are thickened.
GBufferContents floor_scene(bool card) {
  // The first test shows these contents give no rays, so pixels that neither branch below touches
  // stay empty.
  GBufferContents c = screen_space_test::facing_plane(kSize, kSize, 0.0f);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const size_t i = size_t(y) * kSize + x;
      // Pixel centres in normalised device coordinates, with y flipped so row 0 is the top: x = 0
      // gives rx = 0.5 / 64 * 2 - 1 = -0.984.
      const float rx = (x + 0.5f) / kSize * 2.0f - 1.0f, ry = (1.0f - (y + 0.5f) / kSize) * 2.0f - 1.0f;
      const float t_card = 3.0f;  // rays have z = -1
      // The pixel's ray (rx, ry, -1) is at (3rx, 3ry, -3) when t = 3. For x = 32, rx = 0.015625
      // and 3rx = 0.047, inside the half-width of 0.5, so the card wins over any floor behind it.
      if (card && std::abs(rx * t_card) <= 0.5f && ry * t_card >= -1.0f && ry * t_card <= 0.0f) {
        // Depth is the ray parameter t, which here equals the distance along -z.
        c.depth[i] = t_card;
        c.normal[i] = {0.0f, 0.0f, 1.0f};
        c.material[i] = kCard;
      } else if (ry < 0.0f && -1.0f / ry <= 10.0f) {
        // The ray meets y = -1 at t = -1 / ry. For row 48, ry = (1 - 48.5 / 64) * 2 - 1 = -0.516,
        // giving depth 1.94; the test above keeps only t <= 10.
        c.depth[i] = -1.0f / ry;
        c.normal[i] = {0.0f, 1.0f, 0.0f};
        c.material[i] = kFloor;
      }
    }
  }
  return c;
}

class SsrTest : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // When the base fixture skipped, no manager is built and the test body does not run.
    if (IsSkipped()) return;
    auto m = create_screen_space_effects_manager(*ctx_->cache, kSize, kSize);
    ASSERT_TRUE(m);
    m_ = std::move(m).value();
    ASSERT_TRUE(enable_effect(m_, *ctx_->cache, ScreenSpaceEffect::SSR));
    // Both the renderer and the manager's enabled flag are set before any execution.
    m_.ssr_enabled = true;
    // The viewer's values.
    m_.ssr->settings.max_steps = 64;
    m_.ssr->settings.thickness = 0.05f;
    // Setting changes reach the shaders only through this upload; the resize test below depends on
    // that.
    upload_ssr_settings(*m_.ssr, queue());
  }

  void load(const GBufferContents& c) {
    screen_space_test::fill_gbuffer(*ctx_->cache, queue(), m_.gbuffer, c);
    // The cameras are refreshed with every load, so a swapped-in manager also gets them.
    update_effect_cameras(m_, queue(), screen_space_test::test_camera(kSize, kSize));
  }

  // A null destination requests no statistics; the last test shows this also drops a read-back
  // that was still pending.
  void execute(SsrStats* stats = nullptr) { screen_space_test::run_effects(device(), queue(), m_, nullptr, stats); }

  // Records a test failure when collection fails or finds nothing, and then returns default
  // statistics so the caller can go on.
  SsrStats execute_with_stats() {
    SsrStats stats;
    execute(&stats);
    auto collected = collect_ssr_stats(*m_.ssr, device());
    EXPECT_TRUE(collected && collected->has_value()) << (collected ? "nothing pending" : collected.error());
    return collected && collected->has_value() ? **collected : SsrStats{};
  }

  // collect_ssr_stats succeeded with nothing to return.
  bool nothing_pending() {
    auto collected = collect_ssr_stats(*m_.ssr, device());
    // True only for a successful collection that holds no value; an error gives false.
    return collected && !collected->has_value();
  }

  std::vector<Texel> read(const ScreenTexture& t) {
    return screen_space_test::read_texels(*ctx_->cache, queue(), t.view.get(), kSize, kSize);
  }

  ScreenSpaceEffectsManager m_;
};

// With every pixel empty, no ray is traced, yet each of the 64 * 64 = 4096 pixels counts as one
// environment sample.
TEST_F(SsrTest, EmptyPixelsAreOnlyEnvironmentMissesWithTheFloorColour) {
  load(screen_space_test::facing_plane(kSize, kSize, 0.0f));
  const SsrStats s = execute_with_stats();
  EXPECT_EQ(s.rays, 0u);
  EXPECT_EQ(s.hits, 0u);
  EXPECT_EQ(s.misses, 0u);
  EXPECT_EQ(s.total_steps, 0u);
  EXPECT_EQ(s.miss_ibl_samples, kSize * kSize);
  // With no environment installed, misses still show a floor of 2/255 in red and blue, and alpha
  // stays zero.
  const float floor = 2.0f / 255.0f;
  for (const Texel& t : read(m_.ssr->final_ssr)) {
    ASSERT_NEAR(t[0], floor, 1e-4f);
    ASSERT_NEAR(t[2], floor, 1e-4f);
    ASSERT_EQ(t[3], 0.0f);
  }
  for (const Texel& t : read(m_.ssr->composited))  // the clamped base colour
    ASSERT_NEAR(t[0], 0.8f, 0.5f / 255.0f);
}

TEST_F(SsrTest, AnInstalledEnvironmentLightsTheMisses) {
  // A cube texture with six layers, each filled below with one texel.
  auto cube = gpu::create_texture(device(), {.label = "test-env", .depth_or_layers = 6,
                                             .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  ASSERT_TRUE(cube);
  const uint8_t texel[4] = {51, 0, 102, 255};  // 0.2, 0, 0.4
  for (uint32_t layer = 0; layer < 6; ++layer) {
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = cube->get();
    dst.origin = {0, 0, layer};
    dst.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{.bytesPerRow = 4, .rowsPerImage = 1};
    const WGPUExtent3D extent{1, 1, 1};
    gpu::write_texture(queue(), &dst, texel, 4, &layout, &extent);
  }
  // m_ is moved out and its SSR renderer dropped, to check that updating a manager without one
  // succeeds and prints nothing.
  ScreenSpaceEffectsManager without = std::move(m_);
  without.ssr.reset();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(update_environment_cube(without, *ctx_->cache, cube->get()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no SSR renderer: nothing happens
  // m_ was moved from, so SetUp rebuilds it with SSR before the environment is installed.
  SetUp();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(update_environment_cube(m_, *ctx_->cache, cube->get()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SSR] Updating environment texture\n");

  load(screen_space_test::facing_plane(kSize, kSize, 0.0f));
  execute();
  for (const Texel& t : read(m_.ssr->final_ssr)) {  // environment x intensity 5, at least 2/255
    // Red 0.2 * 5 = 1.0, blue 0.4 * 5 = 2.0, and green 0 is raised to the 2/255 floor.
    ASSERT_NEAR(t[0], 1.0f, 2e-3f);
    ASSERT_NEAR(t[1], 2.0f / 255.0f, 1e-4f);
    ASSERT_NEAR(t[2], 2.0f, 4e-3f);
    ASSERT_EQ(t[3], 0.0f);
  }
}

TEST_F(SsrTest, AMirrorFloorShowsTheCardAtItsMirroredPixel) {
  const GBufferContents scene = floor_scene(true);
  load(scene);
  execute();
  const std::vector<Texel> hit = read(m_.ssr->hit);
  const std::vector<Texel> out = read(m_.ssr->composited);
  int reflecting = 0, found = 0, red = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const size_t i = size_t(y) * kSize + x;
      if (scene.material[i] != kFloor) continue;
      // The mirror camera at (0, -2, 0) sees the card through this floor point.
      const float t = scene.depth[i];
      // The floor point seen through this pixel: the ray (rx, 0, -1) scaled by its depth t, at
      // height -1.
      const float px = ((x + 0.5f) / kSize * 2.0f - 1.0f) * t, py = -1.0f, pz = -t;
      const float s = 3.0f / t;  // the mirrored ray reaches z = -3
      // The line from the mirror camera through the floor point, scaled to z = -3; qy = -2 + s.
      // For t = 2, s = 1.5 and qy = -0.5.
      const float qx = px * s, qy = -2.0f + (py + 2.0f) * s;
      // Keeps points a 0.1 margin inside the card's |x| <= 0.5 and y in [-1, 0]; t >= 3 means the
      // floor point is at or behind the card.
      if (t >= 3.0f || std::abs(qx) > 0.4f || qy < -0.9f || qy > -0.1f) continue;  // not clearly the card
      ++reflecting;
      // Projects the card point into the camera's texture coordinates with v flipped; qx = 0, qy =
      // -0.5 gives u = 0.5, v = 0.583.
      const float u = (qx / 3.0f) * 0.5f + 0.5f, v = 0.5f - (qy / 3.0f) * 0.5f;
      // A hit is alpha 1, and its red and green channels must be within two pixels of the expected
      // coordinates.
      if (hit[i][3] == 1.0f && std::abs(hit[i][0] - u) * kSize <= 2.0f && std::abs(hit[i][1] - v) * kSize <= 2.0f)
        ++found;
      if (out[i][0] - out[i][1] > 0.2f) ++red;
      (void)pz;
    }
  }
  // Enough reflecting pixels that the 90 percent bounds below test something.
  ASSERT_GT(reflecting, 20);
  EXPECT_GE(found, reflecting * 9 / 10);
  EXPECT_GE(red, reflecting * 9 / 10);
}

// Tests that resizing hands the shaders the new size, so tracing matches a renderer built at the
// new size.
TEST_F(SsrTest, AResizedRendererTracesLikeOneBuiltAtTheNewSize) {
  // Built and uploaded at another size, then resized to the fixture's: the
  // shaders must see the new size, not the one uploaded before.
  auto other = create_screen_space_effects_manager(*ctx_->cache, kSize / 2, kSize / 4);
  ASSERT_TRUE(other);
  ScreenSpaceEffectsManager resized = std::move(other).value();
  ASSERT_TRUE(enable_effect(resized, *ctx_->cache, ScreenSpaceEffect::SSR));
  resized.ssr_enabled = true;
  resized.ssr->settings = m_.ssr->settings;
  // The inverse resolution for the build size: 1 / (kSize / 2) = 2 / kSize, and 1 / (kSize / 4) =
  // 4 / kSize.
  resized.ssr->settings.inv_resolution[0] = 2.0f / kSize;
  resized.ssr->settings.inv_resolution[1] = 4.0f / kSize;
  upload_ssr_settings(*resized.ssr, queue());
  ASSERT_TRUE(resize(resized, *ctx_->cache, kSize, kSize));

  const GBufferContents scene = floor_scene(true);
  load(scene);
  execute();
  // The fixture's renderer, built at kSize, gives the reference; the swap then routes the helpers
  // to the resized one.
  const std::vector<Texel> expected = read(m_.ssr->hit);
  std::swap(m_, resized);
  load(scene);
  execute();
  const std::vector<Texel> got = read(m_.ssr->hit);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(got[i][ch], expected[i][ch]) << "texel " << i << " channel " << ch;
}

TEST_F(SsrTest, ASteadyHitConvergesAndTheCompositeFollowsItsFormula) {
  const GBufferContents scene = floor_scene(true);
  load(scene);
  // A new renderer's history is its first result: a steady hit is whole at once.
  const float expected_alpha[] = {1.0f, 1.0f};
  for (float alpha : expected_alpha) {
    execute();
    const std::vector<Texel> hit = read(m_.ssr->hit);
    const std::vector<Texel> filtered = read(m_.ssr->filtered);
    int checked = 0;
    for (size_t i = 0; i < hit.size(); ++i) {
      if (hit[i][3] != 1.0f) continue;
      ASSERT_NEAR(filtered[i][3], alpha, 2e-3f) << "pixel " << i;
      ++checked;
    }
    ASSERT_GT(checked, 0);
  }
  const std::vector<Texel> filtered = read(m_.ssr->filtered);
  const std::vector<Texel> out = read(m_.ssr->composited);
  for (size_t i = 0; i < out.size(); ++i) {
    const Texel& spec = filtered[i];
    for (int ch = 0; ch < 3; ++ch) {
      // The G-buffer keeps 8 bits, so the floor's 0.5 is read as round(127.5) / 255 = 128/255.
      const float base = std::round(scene.material[i][ch] * 255.0f) / 255.0f;  // as stored
      // With confidence, specular is scaled by 1.6 and the confidence, which is floored at 0.2,
      // then the sum is scaled by 1.1; floor red with no specular gives 0.502 * 1.1 = 0.552.
      const float expected = spec[3] <= 0.0f ? std::clamp(base, 0.0f, 1.0f)
                                             : std::clamp((base + spec[ch] * 1.6f * std::max(spec[3], 0.2f)) * 1.1f,
                                                          0.0f, 1.0f);
      ASSERT_NEAR(out[i][ch], expected, 1.0f / 255.0f + 1e-6f) << "pixel " << i << " channel " << ch;
    }
    ASSERT_EQ(out[i][3], 1.0f);
  }
  // Later results still blend with the history: hits that turn into misses
  // keep a fifth of their confidence for one frame.
  const std::vector<Texel> hits = read(m_.ssr->hit);
  load(floor_scene(false));
  execute();
  const std::vector<Texel> next_hit = read(m_.ssr->hit);
  const std::vector<Texel> next = read(m_.ssr->filtered);
  int blended = 0;
  for (size_t i = 0; i < next.size(); ++i) {
    if (hits[i][3] != 1.0f || next_hit[i][3] != 0.0f) continue;
    ASSERT_NEAR(next[i][3], 0.2f, 2e-3f) << "pixel " << i;
    ++blended;
  }
  EXPECT_GT(blended, 0);
}

TEST_F(SsrTest, GrazingFallbackSamplesAreDrawnButCountedAsMisses) {
  // Tests that grazing fallback samples are written to the hit texture but never counted as hits
  // in the statistics.
  load(floor_scene(false));  // nothing to reflect: every hit would be a fallback
  const SsrStats s = execute_with_stats();
  int drawn = 0;
  for (const Texel& t : read(m_.ssr->hit)) drawn += t[3] == 1.0f;
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(s.hits, 0u);
  EXPECT_EQ(s.misses, s.rays);
  EXPECT_GT(s.rays, 0u);
  // Each traced ray takes at least one step.
  EXPECT_GE(s.total_steps, s.rays);
}

// Tests that statistics are taken once per execution that asked for them and are counted afresh
// each time.
TEST_F(SsrTest, StatisticsAreCollectedOncePerProducingExecution) {
  load(floor_scene(true));
  EXPECT_TRUE(nothing_pending());  // nothing recorded yet
  SsrStats recorded;
  execute(&recorded);
  auto first = collect_ssr_stats(*m_.ssr, device());
  ASSERT_TRUE(first && first->has_value());
  EXPECT_GT((*first)->rays, 0u);
  EXPECT_GT((*first)->hits, 0u);
  EXPECT_EQ((*first)->hits + (*first)->misses, (*first)->rays);
  // The timing written into the destination at execute is the same value that collection returns.
  EXPECT_EQ((*first)->trace_ms, recorded.trace_ms);
  EXPECT_TRUE(nothing_pending());  // consumed

  execute(&recorded);
  execute();  // without a destination: the pending read-back is dropped
  EXPECT_TRUE(nothing_pending());
  // A later statistics run counts afresh, not on top of the accumulated counters.
  EXPECT_EQ(execute_with_stats().rays, (*first)->rays);
}

}  // namespace
}  // namespace mervane::screen_space
