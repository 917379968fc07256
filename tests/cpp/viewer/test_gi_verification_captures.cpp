/*
 * Checks the capture scheduling and two image measures: the size cap on captured image pairs, the
 * specular-preservation delta over the brightest 1 % of OFF pixels, and the capture queue. The
 * queue runs each queued kind through a table of arms indexed by kind. The queue tests pin down
 * the drain order and the per-kind failure lines on stderr. They also show that render_frame
 * presents the frame before draining the queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/gi_verification/capture_queue.hpp"
#include "viewer/gi_verification/image_limit.hpp"
#include "viewer/gi_verification/specular_preservation.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

// The cap scales both sides by the square root of 2,000,000 over the pixel count and rounds down.
// For 3840 x 1080 (4,147,200 px) the factor is about 0.6944, giving 2666 x 750.
TEST(CaptureImageLimit, ScalesImagesAboveTwoMegapixels) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  } cases[] = {
      {3840, 1080, 2666, 750},   // a 1920x1080 OFF/ON pair
      {3840, 1440, 2309, 866},
      {3840, 2160, 1885, 1060},
      {3200, 900, 2666, 750},
      {2000, 1000, 2000, 1000},  // exactly 2,000,000: unchanged
      {1000, 2000, 1000, 2000},
      {2560, 720, 2560, 720},
      {4000000, 1, 2828427, 1},  // a side never drops to 0
      {0, 5, 0, 5},
  };
  for (const Case& c : cases) {
    // Returns the capped width and height as a pair; sizes at or under the cap come back
    // unchanged.
    const auto [w, h] = capped_capture_size(c.w, c.h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(SpecularPreservation, BrightestOnePercentCount) {
  struct Case {
    uint64_t n, k;
  } cases[] = {{0, 0}, {1, 1}, {99, 1}, {100, 1}, {101, 2}, {200, 2}, {2'073'600, 20'736}, {2'073'601, 20'737}};
  // The count is n / 100 rounded up: 101 pixels give 2, and 0 pixels give 0.
  for (const Case& c : cases) EXPECT_EQ(brightest_count(c.n), c.k) << c.n;
}

// Each level becomes one opaque grey RGBA pixel.
std::vector<uint8_t> grey_pixels(std::initializer_list<uint8_t> levels) {
  std::vector<uint8_t> px;
  // Pushed one by one: GCC 12 takes insert(end, {...}) for an overflow
  // (-Wstringop-overflow, a false positive).
  for (uint8_t l : levels)
    for (uint8_t v : {l, l, l, uint8_t(255)}) px.push_back(v);
  return px;
}

TEST(SpecularPreservation, DeltaOverTheBrightestOffPixels) {
  // 150 pixels: k = 2, the two brightest OFF pixels are 0 and 1.
  std::vector<uint8_t> off = grey_pixels({255, 204});
  std::vector<uint8_t> on = grey_pixels({255, 153});
  for (int i = 0; i < 148; ++i) {
    off.insert(off.end(), {10, 10, 10, 255});
    on.insert(on.end(), {200, 200, 200, 255});  // changes outside the brightest 1 % do not count
  }
  // The brightest OFF pixels are 255 and 204, and ON has 255 and 153 there. Their drops are 0 and
  // 51 / 255 = 0.2, which average to 0.1.
  const float delta = specular_preservation_delta(off, on);
  EXPECT_NEAR(delta, 0.1f, 1e-5f);
  EXPECT_EQ(specular_preservation_text(delta), "FAIL (delta=0.1000)");

  EXPECT_EQ(specular_preservation_text(specular_preservation_delta(off, off)), "PASS (delta=0.0000)");
  EXPECT_EQ(specular_preservation_text(0.0031f), "PASS (delta=0.0031)");
  // A delta of exactly 0.01 still passes, while 0.1 fails.
  EXPECT_EQ(specular_preservation_text(0.01f), "PASS (delta=0.0100)");
  EXPECT_EQ(specular_preservation_delta({}, {}), 0.0f);
}

TEST(CaptureQueue, DrainsInQueueOrderAndGoesOnAfterAFailure) {
  Viewer v;
  std::vector<int> ran;
  // Arms are indexed by kind value; slots 0, 1 and 7 are filled, and the rest are left empty.
  CaptureArms arms;
  arms[0] = [&](Viewer&) -> Result<void, std::string> {
    ran.push_back(0);
    return std::string("load assets/cornell_box.obj: not found");
  };
  arms[1] = [&](Viewer& viewer) -> Result<void, std::string> {
    ran.push_back(1);
    viewer.ssr_thickness = 0.5f;  // each arm starts from what the previous one left
    return {};
  };
  arms[7] = [&](Viewer& viewer) -> Result<void, std::string> {
    ran.push_back(viewer.ssr_thickness == 0.5f ? 70 : 7);
    return {};
  };
  // By the failure-prefix order, these kinds are 7, 0, 1, 0, 7 and 5.
  v.capture_queue = {P5CaptureKind::GiStack, P5CaptureKind::CornellSplit, P5CaptureKind::AoGrid,
                     P5CaptureKind::CornellSplit, P5CaptureKind::GiStack, P5CaptureKind::SsrGlossy};
  testing::internal::CaptureStderr();
  drain_capture_queue(v, arms);
  const std::string err = testing::internal::GetCapturedStderr();
  // Trace: GiStack runs before any thickness change (7); CornellSplit fails (0); AoGrid sets 0.5
  // (1); CornellSplit fails again (0); GiStack sees 0.5 (70). SsrGlossy has an empty arm, so it
  // reports that it is unavailable.
  EXPECT_EQ(ran, (std::vector<int>{7, 0, 1, 0, 70}));
  // The queue is emptied even though two arms failed and one was missing.
  EXPECT_TRUE(v.capture_queue.empty());
  EXPECT_EQ(err,
            "[P5.1] Cornell split failed: load assets/cornell_box.obj: not found\n"
            "[P5.1] Cornell split failed: load assets/cornell_box.obj: not found\n"
            "[P5.3] SSR glossy capture failed: capture not available in this build\n");
}

TEST(CaptureQueue, FailurePrefixesByKind) {
  const char* want[] = {"[P5.1] Cornell split failed: ",           "[P5.1] AO grid failed: ",
                        "[P5.1] AO sweep failed: ",                "[P5.2] SSGI Cornell capture failed: ",
                        "[P5.2] SSGI temporal compare failed: ",   "[P5.3] SSR glossy capture failed: ",
                        "[P5.3] SSR thickness capture failed: ",   "[P5.4] GI stack ablation capture failed: "};
  // want[k] is the prefix for kind value k, which also fixes the numeric order of the kinds.
  for (uint8_t k = 0; k < 8; ++k) EXPECT_STREQ(capture_failure_prefix(static_cast<P5CaptureKind>(k)), want[k]);
}

TEST(CaptureQueue, FrameRunsTheQueueAfterPresenting) {
  auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 32, 24);
  Viewer& v = *probe.viewer;
  // The captures write reports/p5 under the working directory.
  const mervane::test::ScratchWorkDir scratch;
  // The same kind is queued twice to show that duplicates are not merged.
  v.capture_queue = {P5CaptureKind::AoSweep, P5CaptureKind::AoSweep};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const FrameStatus status = render_frame(v);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, FrameStatus::Ok);
  // One present shows the queued captures ran in the same frame, after presenting, without a
  // second present.
  EXPECT_EQ(probe.surface->presented, 1);
  EXPECT_TRUE(v.capture_queue.empty());
  EXPECT_EQ(err.find("failed"), std::string::npos) << err;
  const std::string wrote = "[P5] Wrote reports/p5/p5_ssao_params_grid.png\n";
  const size_t first = out.find(wrote);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(wrote, first + 1), std::string::npos) << out;  // the kind queued twice ran twice
}

}  // namespace
}  // namespace mervane::viewer
