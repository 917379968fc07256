/*
 * Tests the TAA camera jitter on the CPU, and the TAA renderer on a 64 by 48 target. The jitter
 * tests drive a TaaJitter through enable, advance and the scale and enabled setters. The fixture
 * builds a renderer and velocity and depth textures that are never written. The image helper
 * uploads RGBA8 pictures, and resolve records execute_taa in its own encoder, submits it, waits
 * and checks a GPU error scope. The renderer alternates between two history slots, and
 * taa_output_view names the slot written last.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "screen_space/taa/jitter.hpp"
#include "screen_space/taa/taa_renderer.hpp"
#include "screen_space_fixture.hpp"

namespace mervane::taa {
namespace {

TEST(TaaJitter, HaltonOffsetsCycleThroughEightFrames) {
  TaaJitter j;
  enable_jitter(j);
  struct Case {
    float x, y;
  };
  // Each offset is the Halton value minus 0.5: base 2 gives 1/2, 1/4, 3/4 for x and base 3 gives
  // 1/3, 2/3, 1/9 for y.
  const Case expected[] = {{0.0f, -1.0f / 6.0f}, {-0.25f, 1.0f / 6.0f}, {0.25f, -0.388889f}};
  for (const Case& e : expected) {
    EXPECT_NEAR(j.offset[0], e.x, 1e-6f) << "frame " << j.frame_index;
    EXPECT_NEAR(j.offset[1], e.y, 1e-6f) << "frame " << j.frame_index;
    advance_jitter(j);
  }
  // Taken after three advances; the loop's five more complete the eight-frame cycle.
  const std::array<float, 2> first = jitter_offset(j, 0);
  for (uint32_t f = 3; f < 8; ++f) {
    EXPECT_LT(std::abs(j.offset[0]), 0.5f);
    EXPECT_LT(std::abs(j.offset[1]), 0.5f);
    advance_jitter(j);
  }
  EXPECT_EQ(j.frame_index, 0u);
  EXPECT_EQ(j.offset, first);
  // Frame 8 gives the same offset as frame 0.
  EXPECT_EQ(jitter_offset(j, 8), first);
}

TEST(TaaJitter, DisabledOrZeroScaleGivesNoOffset) {
  TaaJitter j;
  // A default jitter is disabled: advancing keeps frame 0 and a zero offset.
  advance_jitter(j);
  EXPECT_EQ(j.frame_index, 0u);
  EXPECT_EQ(j.offset, (std::array<float, 2>{0.0f, 0.0f}));

  enable_jitter(j);
  for (float s : {-2.0f, NAN}) {
    // Negative and NaN scales are stored as zero, yet each advance still moves the frame index,
    // which reaches 2.
    set_jitter_scale(j, s);
    EXPECT_EQ(j.scale, 0.0f);
    advance_jitter(j);
    EXPECT_EQ(j.offset, (std::array<float, 2>{0.0f, 0.0f}));
  }
  EXPECT_EQ(j.frame_index, 2u);
  set_jitter_scale(j, 2.0f);
  set_jitter_enabled(j, false);
  EXPECT_EQ(j.offset, (std::array<float, 2>{0.0f, 0.0f}));
  set_jitter_enabled(j, true);
  // Re-enabling recomputes the current frame's offset with the new scale: frame 2's x of 0.25
  // becomes 0.5.
  EXPECT_EQ(j.offset, jitter_offset(j, 2));
  EXPECT_NEAR(j.offset[0], 2.0f * 0.25f, 1e-6f);
}

class TaaTest : public gpu_test::GpuTest {
 protected:
  // A non-square size, so swapped rows and columns would show.
  static constexpr uint32_t kW = 64, kH = 48;

  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    auto taa = create_taa_renderer(*ctx_->cache, kW, kH);
    ASSERT_TRUE(taa) << (taa ? "" : taa.error().display());
    taa_ = std::move(taa).value();
    // No CopyDst and never written; WebGPU zero-initialises textures, so velocity and depth read
    // as zero.
    velocity_ = texture(WGPUTextureFormat_RG16Float, kW, kH, 1, WGPUTextureUsage_TextureBinding);
    depth_ = texture(WGPUTextureFormat_R32Float, kW, kH, 1, WGPUTextureUsage_TextureBinding);
    velocity_view_ = std::move(gpu::create_view(velocity_.get(), "test").value());
    depth_view_ = std::move(gpu::create_view(depth_.get(), "test").value());
  }

  // An Rgba8Unorm image of the given texel function.
  template <class F>
  gpu::TextureView image(F texel) {
    std::vector<uint8_t> data;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        const std::array<uint8_t, 4> t = texel(x, y);
        data.insert(data.end(), t.begin(), t.end());
      }
    gpu::Texture t = texture(WGPUTextureFormat_RGBA8Unorm, kW, kH, 1,
                             WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    EXPECT_TRUE(gpu::write_texture_2d(device(), queue(), t.get(), data.data(), data.size(), kW * 4, kW, kH));
    // images_ holds each texture for the fixture's lifetime, behind the view returned.
    images_.push_back(std::move(t));
    return std::move(gpu::create_view(images_.back().get(), "test").value());
  }

  bool resolve(const gpu::TextureView& colour, WGPUTextureView velocity = nullptr) {
    gpu::ErrorScope scope(device());
    auto encoder = gpu::create_command_encoder(device(), "test");
    auto ran = execute_taa(*taa_, device(), queue(), encoder->get(), colour.get(),
                           velocity ? velocity : velocity_view_.get(), depth_view_.get());
    EXPECT_TRUE(ran) << (ran ? "" : ran.error().display());
    EXPECT_TRUE(gpu::submit(device(), queue(), std::move(encoder).value()));
    gpu::wait_idle(device());
    auto error = scope.finish();
    EXPECT_FALSE(error) << error->message;
    // True only when the call succeeded and reported recording work, which a disabled renderer
    // does not.
    return ran && *ran;
  }

  std::vector<screen_space_test::Texel> output() {
    return screen_space_test::read_texels(*ctx_->cache, queue(), taa_output_view(*taa_), kW, kH);
  }

  std::unique_ptr<TaaRenderer> taa_;
  gpu::Texture velocity_, depth_;
  gpu::TextureView velocity_view_, depth_view_;
  std::vector<gpu::Texture> images_;
};

TEST_F(TaaTest, HistoryWeightIsClampedBelowOne) {
  struct Case {
    float in, stored;
  };
  // Weights at or above 1 store 0.99, and negative or NaN weights store 0.
  const Case cases[] = {{1.5f, 0.99f}, {1.0f, 0.99f}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {NAN, 0.0f}};
  for (const Case& c : cases) {
    set_history_weight(*taa_, c.in);
    EXPECT_EQ(taa_->settings.history_weight, c.stored) << c.in;
  }
}

TEST_F(TaaTest, ResolvesAlternateSlotsAndShowTheLastOneWritten) {
  auto grey = image([](uint32_t, uint32_t) { return std::array<uint8_t, 4>{128, 128, 128, 255}; });
  // A disabled renderer leaves the history slot where it was.
  EXPECT_FALSE(resolve(grey)) << "a disabled renderer records nothing";
  EXPECT_EQ(taa_->current_history, 0u);

  taa_->enabled = true;
  ASSERT_TRUE(resolve(grey));
  EXPECT_EQ(taa_->current_history, 1u);
  EXPECT_EQ(taa_output_view(*taa_), taa_->history_views[1].get());
  ASSERT_TRUE(resolve(grey));
  EXPECT_EQ(taa_->current_history, 0u);
  EXPECT_EQ(taa_output_view(*taa_), taa_->history_views[0].get());
  // A flat image has a zero-width variance box: even the first resolve,
  // against a zero history, gives the image itself.
  for (const auto& t : output()) ASSERT_NEAR(t[0], 128.0f / 255.0f, 1e-3f);
}

// Each resolve moves the history a tenth of the way to the image, and the
// half-float history can only take steps of a half-float ulp, so it settles
// within ten ulps of the image: within 1/255 for values below one half.
TEST_F(TaaTest, AStaticImageResolvesToItself) {
  taa_->enabled = true;
  const auto texel = [](uint32_t x, uint32_t y) {
    // The largest channels are 126, 94, 110 and 120, all below 128, so every value is under one
    // half as the tolerance needs.
    return std::array<uint8_t, 4>{uint8_t(x * 2), uint8_t(y * 2), uint8_t(x + y), 120};
  };
  auto gradient = image(texel);
  for (int frame = 0; frame < 60; ++frame) {
    // Zero jitter each frame, so the image never shifts.
    update_taa_frame(*taa_, queue(), {0.0f, 0.0f}, frame);
    ASSERT_TRUE(resolve(gradient));
  }
  const auto out = output();
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(out[y * kW + x][c], texel(x, y)[c] / 255.0f, 1.0f / 255.0f)
            << x << ", " << y << " channel " << c;
}

TEST_F(TaaTest, AFirstFrameIgnoresTheHistoryOnce) {
  taa_->enabled = true;
  auto dark = image([](uint32_t, uint32_t) { return std::array<uint8_t, 4>{20, 20, 20, 255}; });
  const auto checker_texel = [](uint32_t x, uint32_t y) {
    // Red alternates 0 and 255 by pixel parity, and green and blue stay at 100.
    return std::array<uint8_t, 4>{uint8_t((x + y) % 2 * 255), 100, 100, 255};
  };
  auto checker = image(checker_texel);
  EXPECT_TRUE(taa_->first_frame) << "a new renderer starts without history";
  // The checker's variance box holds the dark history, so a resolve that
  // uses the history stays far from the checker; a first frame does not.
  for (const bool rearm : {false, true}) {
    SCOPED_TRACE(rearm ? "re-armed" : "continuing");
    // Three dark resolves make the dark image the history.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(resolve(dark));
    EXPECT_FALSE(taa_->first_frame);
    // Re-arming sets the flag by hand; either way one resolve clears it.
    taa_->first_frame = rearm;
    ASSERT_TRUE(resolve(checker));
    EXPECT_FALSE(taa_->first_frame);
    const auto out = output();
    // Pixels (1, 1) and (2, 1) have red 0 and 255, so a resolve that kept the dark history misses
    // one of them by a wide margin.
    const float error = std::abs(out[kW + 1][0] - checker_texel(1, 1)[0] / 255.0f) +
                        std::abs(out[kW + 2][0] - checker_texel(2, 1)[0] / 255.0f);
    if (rearm) {
      EXPECT_LT(error, 2e-3f);
    } else {
      EXPECT_GT(error, 0.3f);
    }
  }
  // The first frame bypasses the history without changing the stored weight.
  EXPECT_EQ(taa_->settings.history_weight, 0.9f) << "the stored weight is untouched";
}

TEST_F(TaaTest, FastMotionTakesTheCurrentImageOnly) {
  taa_->enabled = true;
  auto dark = image([](uint32_t, uint32_t) { return std::array<uint8_t, 4>{20, 20, 20, 255}; });
  auto bright = image([](uint32_t x, uint32_t) {
    return std::array<uint8_t, 4>{uint8_t(200 + x % 2 * 40), 200, 200, 255};
  });
  // Four dark resolves build a history far from the bright image.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(resolve(dark));
  // Velocity of length 0.01 in every pixel: the history weight falls to 0.
  std::vector<uint16_t> halves(kW * kH * 2, 0);
  for (size_t i = 0; i < halves.size(); i += 2) halves[i] = 0x211F;  // 0.0100021 as a half float
  gpu::Texture moving = texture(WGPUTextureFormat_RG16Float, kW, kH, 1,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
  ASSERT_TRUE(
      gpu::write_texture_2d(device(), queue(), moving.get(), halves.data(), halves.size() * 2, kW * 4, kW, kH));
  auto moving_view = gpu::create_view(moving.get(), "test");
  ASSERT_TRUE(resolve(bright, moving_view->get()));
  const auto out = output();
  // The first row must equal the bright image itself, with no trace of the dark history.
  for (uint32_t x = 0; x < kW; ++x) ASSERT_NEAR(out[x][0], (200 + x % 2 * 40) / 255.0f, 1e-3f) << x;
}

}  // namespace
}  // namespace mervane::taa
