// The GI harness services on a viewer without a window: timed re-execution,
// effect modes, composites and read-backs, and the report sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/gpu_timing.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "util/json_read.hpp"
#include "viewer/gi/gi_pass.hpp"
#include "viewer/init.hpp"
#include "viewer/gi_verification/gi_composite.hpp"
#include "viewer/gi_verification/gi_readback.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/gi_stack_report.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "../gi_verification/scratch_dir.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

namespace ss = screen_space;
using Effects = std::vector<ss::ScreenSpaceEffect>;

// Short names for the three effect values, used to spell expected enabled lists such as
// Effects{SSR, SSAO}.
constexpr auto SSAO = ss::ScreenSpaceEffect::SSAO;
constexpr auto SSGI = ss::ScreenSpaceEffect::SSGI;
constexpr auto SSR = ss::ScreenSpaceEffect::SSR;

// A 64 x 48 viewer showing a grey triangle over the sky, its G-buffer
// filled by the last frame.
testing_probe::Probe drawn_viewer() {
  auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  EXPECT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));
  testing_probe::composite_pixels(v);  // makes the 1x1 albedo image
  const uint8_t grey[4] = {200, 200, 200, 255};
  // Fills the albedo image with one grey texel (4 bytes, row pitch 4, 1 x 1). This must follow the
  // composite above, which makes that image, and the composite after it redraws the frame and
  // G-buffer with the grey.
  EXPECT_TRUE(gpu::write_texture_2d(v.device.get(), v.queue.get(), v.albedo_texture.get(), grey, 4, 4, 1, 1));
  testing_probe::composite_pixels(v);
  return p;
}

// Reads from the relative path reports/p5, so the result depends on the current directory. An
// unreadable or unparsable file fails the EXPECT and returns an empty Json, so the test goes on to
// fail its field checks.
Json read_report() {
  std::ifstream in("reports/p5/p5_meta.json");
  std::stringstream s;
  s << in.rdbuf();
  auto j = read_json(s.str());
  EXPECT_TRUE(j);
  return j ? *j : Json{};
}

// The tests create and read relative paths such as reports/p5 and out, and one expects the report
// file to be absent at its start, so each relies on the fixture's scratch directory.
class GiHarness : public mervane::test::ScratchDirTest {};

TEST_F(GiHarness, TimedRunRecordsEveryPassWithoutDeviceError) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  ASSERT_TRUE(set_gi_effect_mode(v, true, true, true));
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  // Taken before the runs, so the frame0 + 2 check counts only the two timed executions below.
  const uint32_t frame0 = v.effects->ssgi->frame_counter;
  // One scope spans both runs; finish() returns a value only if some device error was captured,
  // which the EXPECT_FALSE rejects.
  gpu::ErrorScope scope(v.device.get());
  for (int i = 0; i < 2; ++i) {
    auto run = execute_gi_passes_timed(v);
    ASSERT_TRUE(run) << run.error().chain();
  }
  EXPECT_FALSE(scope.finish());
  EXPECT_EQ(v.effects->ssgi->frame_counter, frame0 + 2);
  ASSERT_TRUE(v.gi_pass);
  EXPECT_EQ(v.gi_pass->params.ao_enable, 1u);
  EXPECT_EQ(v.gi_pass->params.ssr_enable, 1u);
  // Timings are checked only when the viewer has a GPU timer, and then at least one recorded pass
  // time must be positive.
  if (gi_timer(v)) {
    EXPECT_TRUE(std::any_of(v.gi_gpu_timings.begin(), v.gi_gpu_timings.end(), [](float t) { return t > 0.0f; }));
  }

  // The composite of the GI output: the triangle at the centre, the sky at a corner.
  auto gi = run_gi_composite_capture(v);
  ASSERT_TRUE(gi) << gi.error().chain();
  // 64 * 48 * 4 = 12288 bytes, one RGBA8 texel per pixel.
  ASSERT_EQ(gi->size(), 64u * 48 * 4);
  const std::vector<uint8_t> frame = testing_probe::composite_pixels(v);
  // The first four bytes are pixel (0, 0), a corner that shows sky in both the plain frame and the
  // GI composite, so they must agree exactly.
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 4, gi->begin()));  // sky
  // Byte offset of pixel x = 32, y = 24, the image centre: (24 * 64 + 32) * 4 = 6272.
  const size_t mid = (24 * 64 + 32) * 4;
  EXPECT_GT((*gi)[mid] + (*gi)[mid + 1] + (*gi)[mid + 2], 0);  // lit triangle

  // Without a depth view the run is refused before recording.
  gpu::TextureView depth = std::move(v.gbuf_depth_view);
  // The view was moved out just above, leaving the viewer's member empty for this run; it is moved
  // back afterwards so the viewer is whole again.
  auto refused = execute_gi_passes_timed(v);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Depth view unavailable");
  v.gbuf_depth_view = std::move(depth);
}

TEST_F(GiHarness, EffectModeMakesExactlyTheGivenSet) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  // The cases run in sequence on the same viewer, and EXPECT_EQ compares whole vectors, so the
  // order of the enabled list is checked as well as its members.
  struct Case {
    bool ao, ssgi, ssr;
    Effects want;
  } cases[] = {{false, false, true, {SSR}},
               {true, false, true, {SSR, SSAO}},
               {false, true, false, {SSGI}},
               {false, false, false, {}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(set_gi_effect_mode(v, c.ao, c.ssgi, c.ssr));
    EXPECT_EQ(v.effects->enabled, c.want);
  }
  // The last case disabled everything, yet all three renderers must still exist after it.
  EXPECT_TRUE(v.effects->ssao && v.effects->ssgi && v.effects->ssr);  // renderers stay

  // The AO re-run enables SSAO when it is off and sets the technique.
  reexecute_cornell_ssao(v, 1);
  // The re-run starts from the empty set left by the last case, so SSAO ends up the only enabled
  // effect.
  EXPECT_EQ(v.effects->enabled, Effects{SSAO});
  EXPECT_EQ(v.effects->ssao->settings.technique, 1u);

  // A default Viewer has no GI manager, so all three entry points fail with the same message, and
  // the report writer must leave no file behind.
  Viewer bare;
  for (auto r : {set_gi_effect_mode(bare, true, false, false), write_gi_stack_report(bare),
                 capture_gi_component_isolation(bare)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "GI manager not available");
  }
  EXPECT_FALSE(std::filesystem::exists("reports/p5/p5_meta.json"));
}

TEST_F(GiHarness, StackReportStatusFollowsTimestampSupport) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  ASSERT_TRUE(set_gi_effect_mode(v, true, false, false));
  // Without a timing manager: CPU fallbacks, no verdict.
  std::unique_ptr<GpuTimingManager> timing = std::move(v.gpu_timing);
  // With gpu_timing moved out and the stored timings cleared, the report gives 0 GPU ms for SSAO
  // and makes no verdict.
  v.gi_gpu_timings = {};
  ASSERT_TRUE(execute_gi_passes_timed(v));
  ASSERT_TRUE(write_gi_stack_report(v));
  Json report = read_report();
  EXPECT_EQ(report["p56_status"], "UNMEASURED");
  EXPECT_EQ(report["gi_composition"]["gpu_timing"]["supported"], false);
  EXPECT_EQ(report["gi_composition"]["gpu_ms"]["ssao"].get<double>(), 0.0);
  EXPECT_EQ(report["gi_composition"]["toggles"]["ao_enable"], true);
  EXPECT_EQ(report["gi_composition"]["order"], Json({"baseline", "ao", "ssgi", "ssr"}));

}

// A viewer on a device of its own with timestamp queries, as the windowed
// viewer asks for them.
TEST_F(GiHarness, StackReportJudgesMeasuredTimes) {
  // The test needs both timestamp features and skips when the adapter lacks either one.
  const GpuContext& ctx = gpu_context();
  std::vector<WGPUFeatureName> features = {
      WGPUFeatureName_TimestampQuery, static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders)};
  for (WGPUFeatureName f : features)
    if (!gpu::adapter_has_feature(ctx.adapter.get(), f)) GTEST_SKIP() << "no timestamp queries on this adapter";
  const WGPULimits limits = context_device_limits(gpu::adapter_limits(ctx.adapter.get()));
  auto device = gpu::request_device(ctx.adapter.get(), {.label = "test.gi.timed", .features = features,
                                                         .limits = &limits});
  ASSERT_TRUE(device) << device.error().message;
  auto made = assemble_viewer({}, {}, std::make_unique<testing_probe::ScriptedSurface>(),
                              {.width = 64, .height = 48, .format = WGPUTextureFormat_RGBA8Unorm},
                              ctx.adapter.clone(), std::move(*device));
  ASSERT_TRUE(made) << made.error();
  Viewer& v = **made;
  // On this device the viewer must have a GPU timer, which the first test only checks
  // conditionally.
  ASSERT_TRUE(gi_timer(v));
  ASSERT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));
  testing_probe::composite_pixels(v);
  ASSERT_TRUE(set_gi_effect_mode(v, true, true, true));
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  ASSERT_TRUE(execute_gi_passes_timed(v));
  for (float t : v.gi_gpu_timings) EXPECT_GT(t, 0.0f);
  ASSERT_TRUE(write_gi_stack_report(v));
  const Json report = read_report();
  EXPECT_EQ(report["gi_composition"]["gpu_timing"]["supported"], true);
  // Real times are judged against the budgets, so either verdict is accepted; only UNMEASURED
  // would fail.
  EXPECT_TRUE(report["p56_status"] == "OK" || report["p56_status"] == "REGRESSION");
  // Slot 1 of gi_gpu_timings is the SSAO time, and the report must carry it unchanged both as
  // gpu_ms and as the SSAO budget's measured value.
  EXPECT_EQ(report["gi_composition"]["gpu_ms"]["ssao"].get<double>(), static_cast<double>(v.gi_gpu_timings[1]));
  EXPECT_EQ(report["gi_composition"]["perf_budgets"]["ssao"]["measured_ms"].get<double>(),
            static_cast<double>(v.gi_gpu_timings[1]));
}

TEST_F(GiHarness, IsolationRestoresTheModeOnEveryPath) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  // A capture that left its own settings in place would change at least one of these three values,
  // which the checks after it compare.
  ASSERT_TRUE(set_gi_effect_mode(v, false, false, true));
  v.ssr_enabled = false;
  v.gi_ssgi_weight = 0.5f;
  std::filesystem::create_directories("reports/p5");
  auto done = capture_gi_component_isolation(v);
  ASSERT_TRUE(done) << done.error().chain();
  EXPECT_EQ(v.effects->enabled, Effects{SSR});
  EXPECT_FALSE(v.ssr_enabled);
  EXPECT_EQ(v.gi_ssgi_weight, 0.5f);
  const Json section = read_report()["gi_verification"];
  for (const char* effect : {"ao", "ssgi", "ssr"}) EXPECT_TRUE(section["component_isolation"].contains(effect));
  EXPECT_TRUE(section["max_unintended_component_delta"].is_number());
  EXPECT_GT(section["luminance"]["max_ratio"].get<double>(), 0.0);  // the lit triangle was counted

  // A failing run still puts the mode back.
  v.ssr_enabled = true;
  // ssr_enabled was set to true just above, so its restoration can be told apart from the false
  // that the first capture restored. Taking the depth view away makes this capture fail.
  gpu::TextureView depth = std::move(v.gbuf_depth_view);
  auto failed = capture_gi_component_isolation(v);
  // The depth view is put back before the assertions, because a failing ASSERT returns early and
  // would leave the viewer without it.
  v.gbuf_depth_view = std::move(depth);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Depth view unavailable");
  EXPECT_EQ(v.effects->enabled, Effects{SSR});
  EXPECT_TRUE(v.ssr_enabled);
  EXPECT_EQ(v.effects->ssr_enabled, true);
}

TEST_F(GiHarness, SsgiReadBacksAtTheWorkingSize) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  ss::SsgiSettings s;
  // SSGI has never been enabled, so there is no working size, and both read-backs fail with the
  // same message.
  auto none = read_ssgi_hit_texture(v, s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "SSGI dimensions unavailable");
  EXPECT_EQ(read_ssgi_filtered(v).error().message(), "SSGI dimensions unavailable");

  ASSERT_TRUE(set_gi_effect_mode(v, false, true, false));
  for (bool half : {false, true}) {
    // Switching half resolution before each run makes the filtered target 64 x 48 on the first run
    // and 32 x 24 on the second.
    ss::set_ssgi_half_res(*v.effects, v.device.get(), v.queue.get(), half);
    ASSERT_TRUE(execute_gi_passes_timed(v));
    auto filtered = read_ssgi_filtered(v);
    ASSERT_TRUE(filtered) << filtered.error().chain();
    EXPECT_EQ(filtered->width, half ? 32u : 64u);
    EXPECT_EQ(filtered->height, half ? 24u : 48u);
    // 8 bytes per texel: 64 * 48 * 8 = 24576 bytes at full size and 32 * 24 * 8 = 6144 at half.
    EXPECT_EQ(filtered->bytes.size(), size_t{filtered->width} * filtered->height * 8);
  }

  // Every ray misses with no steps: a stable fallback between two frames.
  auto de = run_ssgi_temporal_compare(v, 0.1f);
  ASSERT_TRUE(de) << de.error().chain();
  EXPECT_TRUE(std::isfinite(*de));
  // The compare leaves num_steps at 0, so the hit read-back that follows sees every ray miss and
  // an average march length of 0.
  EXPECT_EQ(v.effects->ssgi->settings.num_steps, 0u);
  auto hits = read_ssgi_hit_texture(v, v.effects->ssgi->settings);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->miss_ratio, 1.0f);
  EXPECT_EQ(hits->avg_steps, 0.0f);
}

TEST_F(GiHarness, SsrHitStatsWithoutRendererAreZero) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  const std::vector<uint8_t> img(64 * 48 * 4, 0);
  // Before SSR is enabled, the stats read succeeds and reports zeros instead of failing.
  auto st = read_ssr_hit_stats(v, img, img, 64, 48);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->min_rgb_miss, 0.0f);
  ASSERT_TRUE(set_gi_effect_mode(v, false, false, true));
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  ASSERT_TRUE(execute_gi_passes_timed(v));
  st = read_ssr_hit_stats(v, img, img, 64, 48);
  ASSERT_TRUE(st) << st.error().chain();
  EXPECT_EQ(st->max_delta_e_miss, 0.0f);  // the same image twice
}

// One colour composited over a depth that is never sky, read back in the
// target's format.
TEST_F(GiHarness, OffscreenCompositeOfKnownTargets) {
  auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  WGPUDevice dev = v.device.get();
  // Makes a 4 x 2 texture of one repeated texel: 8 copies of the given bytes, in rows of 4 *
  // bytes. Both inputs here use 4 bytes per texel.
  auto make = [&](WGPUTextureFormat format, const void* texel, uint32_t bytes) {
    auto t = gpu::create_texture(dev, {.label = "test.gi.known", .width = 4, .height = 2, .format = format,
                                       .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst})
                 .value();
    std::vector<uint8_t> data;
    for (int i = 0; i < 8; ++i) data.insert(data.end(), static_cast<const uint8_t*>(texel),
                                            static_cast<const uint8_t*>(texel) + bytes);
    EXPECT_TRUE(gpu::write_texture_2d(dev, v.queue.get(), t.get(), data.data(), data.size(), 4 * bytes, 4, 2));
    return t;
  };
  const uint8_t colour[4] = {64, 128, 192, 255};
  const float depth_value = 5.0f;
  auto colour_t = make(WGPUTextureFormat_RGBA8Unorm, colour, 4);
  auto depth_t = make(WGPUTextureFormat_R32Float, &depth_value, 4);
  auto colour_v = gpu::create_view(colour_t.get(), "c").value();
  auto depth_v = gpu::create_view(depth_t.get(), "d").value();
  // The test expects the same RGBA byte values from both target formats.
  for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}) {
    auto program = create_composite_pipeline(*v.cache, format);
    ASSERT_TRUE(program);
    OffscreenCompositeRequest r{.device = dev, .queue = v.queue.get(), .pipeline = program->second.get(),
                                .layout = program->first.get(), .sky = v.sky_output_view.get(),
                                .depth = depth_v.get(), .fog = v.fog_zero_view.get(), .color = colour_v.get(),
                                .width = 4, .height = 2, .far = 100.0f, .format = format};
    auto px = composite_offscreen_readback(r);
    ASSERT_TRUE(px) << px.error().chain();
    ASSERT_EQ(px->size(), 32u);
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR((*px)[i * 4 + c], colour[c], 1) << "pixel " << i << " channel " << c;

    // Zero width, zero height and a width of 1 << 20 = 1048576 must each be refused with a size
    // message.
    for (auto [w, h] : {std::pair{0u, 2u}, std::pair{4u, 0u}, std::pair{1u << 20, 2u}}) {
      r.width = w;
      r.height = h;
      auto refused = composite_offscreen_readback(r);
      ASSERT_FALSE(refused) << w << "x" << h;
      EXPECT_NE(refused.error().message().find("offscreen composite size"), std::string::npos);
    }
  }

  // The front ends need the viewer's composite program.
  gpu::RenderPipeline pipeline = std::move(v.comp_pipeline);
  // The pipeline was moved out just above, so the front end has no composite program; it is
  // restored before the assertions so an early return leaves the viewer intact.
  auto missing = composite_gi_offscreen(v);
  v.comp_pipeline = std::move(pipeline);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "comp pipeline");
}

TEST_F(GiHarness, FrontEndsCompositeTheChosenOutput) {
  auto p = drawn_viewer();
  Viewer& v = *p.viewer;
  // Nothing enabled: the material image, as the material view of a frame shows it.
  const std::vector<uint8_t> frame = testing_probe::composite_pixels(v);
  auto material = composite_gi_offscreen(v);
  ASSERT_TRUE(material) << material.error().chain();
  EXPECT_EQ(*material, frame);

  // The first of SSR, SSGI, SSAO that is on, whatever the enabling order.
  auto composite_of = [&](WGPUTextureView view) {
    // Composites any chosen view with the viewer's depth at 64 x 48 and its far value, so each
    // front-end result can be compared against a known source.
    auto r = viewer_composite_request(v, v.effects->gbuffer.depth_view.get(), view, 64, 48, composite_far(v));
    EXPECT_TRUE(r);
    return composite_offscreen_readback(*r).value();
  };
  ASSERT_TRUE(set_gi_effect_mode(v, false, true, true));
  // Enabling SSGI and SSR first and AO afterwards gives the list SSGI, SSR, SSAO, yet SSR must
  // still be the output composited.
  ASSERT_TRUE(set_gi_effect_mode(v, true, true, true));  // enabled order: SSGI, SSR, SSAO
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  ASSERT_TRUE(execute_gi_passes_timed(v));
  EXPECT_EQ(composite_gi_offscreen(v).value(), composite_of(v.effects->ssr->composited.view.get()));
  EXPECT_NE(composite_gi_offscreen(v).value(), composite_of(gi_composite_views(v).ssgi));  // the cases differ
  // SSGI's own composite of material and bounce light, not the raw bounce term.
  ASSERT_TRUE(set_gi_effect_mode(v, true, true, false));
  ASSERT_TRUE(execute_gi_passes_timed(v));
  EXPECT_EQ(composite_gi_offscreen(v).value(), composite_of(v.effects->ssgi->composited.view.get()));
  EXPECT_NE(composite_gi_offscreen(v).value(), composite_of(gi_composite_views(v).ssgi));
  ASSERT_TRUE(set_gi_effect_mode(v, true, false, false));
  EXPECT_EQ(composite_gi_offscreen(v).value(), composite_of(v.effects->ssao->targets.composited.view.get()));

  const GiCompositeFileRequest req{.effects = &*v.effects, .width = 64, .height = 48, .far = 100.0f,
                                   .folder = "out"};
  std::filesystem::create_directories("out");
  ASSERT_TRUE(run_gi_composite_with_params(req, v, v.lit_output_view.get(), "lit.png"));
  // The file must be larger than the 8-byte PNG signature, so some image data was written.
  EXPECT_GT(std::filesystem::file_size("out/lit.png"), 8u);
  // The folder missing/folder is never created, so the write must fail.
  auto unwritable = run_gi_composite_with_params({.effects = &*v.effects, .width = 64, .height = 48, .far = 100.0f,
                                                  .folder = "missing/folder"},
                                                 v, v.lit_output_view.get(), "lit.png");
  EXPECT_FALSE(unwritable);

}

// The PNG's width and height from its header.
std::pair<uint32_t, uint32_t> png_size(const std::string& path) {
  // The PNG header holds an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
  // so the width sits at byte 16 and the height at byte 20.
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  // Assembles four bytes as a big-endian unsigned 32-bit value, the byte order PNG uses.
  auto be = [&](int at) { return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(GiHarness, SsgiCornellImageIsWrittenUnderTheLimit) {
  const std::vector<uint8_t> small(64 * 48 * 4, 128);
  EXPECT_FALSE(capture_ssgi_cornell(small, 64, 48));  // no reports/p5 yet
  std::filesystem::create_directories("reports/p5");
  struct Case {
    uint32_t w, h, want_w, want_h;
    const char* out;
  } cases[] = {{64, 48, 64, 48, "[P5] Wrote reports/p5/p5_ssgi_cornell.png\n"},
               {3200, 900, 2666, 750,
                "[P5.2] downscaled SSGI Cornell capture to 2666x750 (from 3200x900)\n"
                "[P5] Wrote reports/p5/p5_ssgi_cornell.png\n"}};
  // 3200 x 900 becomes 2666 x 750: both sides are scaled by 750 / 900 = 0.8333, the width 2666.67
  // is truncated, and the aspect ratio is kept.
  for (const Case& c : cases) {
    const std::vector<uint8_t> image(size_t{c.w} * c.h * 4, 128);
    // stdout is captured around the call so the exact log lines, including the downscale notice,
    // can be compared.
    testing::internal::CaptureStdout();
    auto done = capture_ssgi_cornell(image, c.w, c.h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(png_size("reports/p5/p5_ssgi_cornell.png"), std::make_pair(c.want_w, c.want_h));
  }
}

}  // namespace
}  // namespace mervane::viewer
