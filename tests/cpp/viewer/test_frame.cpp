/*
 * Tests the viewer's per-frame path against a scripted surface that can fail acquisitions and
 * records each configure call. Pure helpers are checked on worked numbers: snapshot sizing under
 * the pixel budget and device limits, output path rules, the FPS title and the render gate.
 * `render_frame` tests then show that a pending snapshot waits for a good frame, that failed
 * requests are cleared with a single error line, and that oversized requests are announced at the
 * size actually produced or refused before any target is made. Resize and redraw tests check
 * reconfiguration at the window size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "util/format.hpp"
#include "viewer/event_handler.hpp"
#include "viewer/executors/snapshot.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/fallback.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;

namespace fs = std::filesystem;

// Removes any leftover file so later existence and size checks start from nothing.
fs::path temp_png(const char* name) {
  fs::path p = test::scratch_path(std::string("vframe-") + name);
  fs::remove(p);
  return p;
}

TEST(ViewerConstruction, RefusedPipelineIsAnErrorNotALaterCrash) {
  // A surface format nothing can render to: the fallback pipeline is refused.
  const GpuContext& ctx = gpu_context();
  // An RGBA8Snorm surface makes pipeline creation fail, and `assemble_viewer` must report this as
  // an error value naming the pipeline.
  auto made = assemble_viewer({}, {}, std::make_unique<ScriptedSurface>(),
                              {.width = 32, .height = 32, .format = WGPUTextureFormat_RGBA8Snorm},
                              ctx.adapter.clone(), ctx.device.clone());
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("failed to create render pipeline \"viewer.comp.pipeline\""), std::string::npos)
      << made.error();
}

// The budget is 18000·15000 = 270,000,000 pixels. 20000x20000 scales to 16431x16431 (269,977,761
// pixels). 30000x10000 keeps roughly its 3:1 aspect at 28460x9486.
TEST(SnapshotSize, PixelBudgetReduction) {
  struct Case {
    SnapshotSize in, out;
  } cases[] = {
      {{18000, 15000}, {18000, 15000}},          // exactly the budget
      {{270000000, 1}, {270000000, 1}},
      {{270000001, 1}, {270000000, 1}},          // one pixel more
      {{20000, 20000}, {16431, 16431}},
      {{30000, 10000}, {28460, 9486}},
      {{4000000000u, 4000000000u}, {16431, 16431}},
      {{1, 4000000000u}, {1, 1039230484}},       // the short side stays at least 1
  };
  for (const Case& c : cases) EXPECT_EQ(reduce_to_pixel_budget(c.in), c.out) << c.in.first << "x" << c.in.second;
}

// 16384x8192 over a side limit of 8192 halves both sides. 100000x1 clamps only the width.
// 8192x8192 rows use 8192·4·8192 = 256 MiB, so a 64 MiB limit brings it to 4096x4096, exactly 64
// MiB.
TEST(SnapshotSize, FittedToTheDeviceKeepingTheAspect) {
  struct Case {
    SnapshotSize in;
    uint32_t max_side;
    uint64_t max_buffer;
    SnapshotSize out;
  } cases[] = {
      {{640, 480}, 8192, 1u << 28, {640, 480}},
      {{16384, 8192}, 8192, 1ull << 40, {8192, 4096}},
      {{100000, 1}, 8192, 1ull << 40, {8192, 1}},
      {{8192, 8192}, 8192, 64ull << 20, {4096, 4096}},  // 256 MiB of rows cut to 64 MiB
  };
  for (const Case& c : cases) {
    const SnapshotSize got = fit_snapshot_to_device(c.in, c.max_side, c.max_buffer);
    EXPECT_EQ(got, c.out) << c.in.first << "x" << c.in.second;
    // Each read-back row is 4 bytes per pixel, padded to a 256-byte multiple (the WebGPU copy row
    // alignment), and all rows together must fit in the buffer limit.
    EXPECT_LE((uint64_t{got.first} * 4 + 255) / 256 * 256 * got.second, c.max_buffer);
  }
}

TEST(SnapshotPixels, BgraSwapExchangesRedAndBlueOnly) {
  std::vector<uint8_t> px = {1, 2, 3, 4, 10, 20, 30, 40};
  swap_bgra_to_rgba(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 30, 20, 10, 40}));
}

// With no name the result is snapshot.png. A bare name starting with lowercase "p5_" goes under
// reports/p5/ with .png added once. Names with a directory separator, another prefix, or an
// uppercase extension are kept as given.
TEST(SnapshotCommands, OutputPaths) {
  struct Case {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::nullopt, "snapshot.png"},
      {"p5_", "reports/p5/p5_.png"},
      {"p5_cornell", "reports/p5/p5_cornell.png"},
      {"p5_cornell.png", "reports/p5/p5_cornell.png"},
      {"out/p5_cornell", "out/p5_cornell"},
      {"dir\\p5_x", "dir\\p5_x"},
      {"P5_x", "P5_x"},
      {"shot.PNG", "shot.PNG"},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshot_output_path(c.in), c.out);
}

// A width without a height sets only the path. A later plain snapshot keeps the size set by an
// earlier full request.
TEST(SnapshotCommands, SizeNeedsBothSidesThePathIsKept) {
  Viewer v;
  execute_snapshot_with_size(v, {"p5_a", 640, std::nullopt});
  EXPECT_EQ(v.snapshot_request, "p5_a");
  EXPECT_FALSE(v.config.snapshot_width || v.config.snapshot_height);
  execute_snapshot_with_size(v, {"b.png", 640, 480});
  EXPECT_EQ(v.config.snapshot_width, 640u);
  EXPECT_EQ(v.config.snapshot_height, 480u);
  execute_snapshot(v, {std::nullopt});
  EXPECT_EQ(v.snapshot_request, "snapshot.png");
  EXPECT_EQ(v.config.snapshot_width, 640u);
}

TEST(FrameTitle, FpsFormulaAndText) {
  Viewer v;
  v.config.title = "Probe";
  // 90 frames in 1.5 s gives 60.0.
  v.fps = frames_per_second(90, std::chrono::milliseconds(1500));
  EXPECT_EQ(fmt::fixed(v.fps, 1), "60.0");
  EXPECT_EQ(viewer_window_title(v), "Probe | FPS: 60.0 | Mode: Orbit | Viz: material");
  v.camera.mode = CameraMode::Fps;
  v.viz_mode = 4;
  // 599 frames in 10.016722408 s is about 59.80. `viz_mode` 4 is titled "lit", while the default
  // is "material".
  v.fps = frames_per_second(599, std::chrono::nanoseconds(10'016'722'408));
  EXPECT_EQ(viewer_window_title(v), "Probe | FPS: 59.8 | Mode: Fps | Viz: lit");
}

// Each of the six flags is cleared in turn, and any single false flag must close the gate.
TEST(RenderGate, OpenOnlyWithEveryFlag) {
  EXPECT_TRUE(render_gate_open(pack_render_gate(true, true, true, true, true, true)));
  for (int off = 0; off < 6; ++off) {
    bool f[6] = {true, true, true, true, true, true};
    f[off] = false;
    EXPECT_FALSE(render_gate_open(pack_render_gate(f[0], f[1], f[2], f[3], f[4], f[5]))) << off;
  }
}

// Failed acquisitions must not count a frame, consume the snapshot request or print anything. The
// snapshot is then saved on the next good frame.
TEST(ViewerFrame, PendingSnapshotSurvivesFailedAcquisitions) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  p.viewer->gate_warned = true;  // the empty viewer's one-time gate line is not the subject
  const fs::path out = temp_png("survive.png");
  p.viewer->snapshot_request = out.string();
  p.surface->failures = {FrameStatus::Timeout, FrameStatus::Lost, FrameStatus::Outdated};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Timeout);
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Lost);
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Outdated);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.viewer->frame_count, 0u);
  EXPECT_EQ(p.viewer->snapshot_request, out.string());
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Ok);
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Ok);
  // Only the first successful frame prints the render-loop line, and the request is saved once,
  // then cleared.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[viewer-debug] entering render loop (first frame)\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved snapshot to " + out.string() + "\n");
  EXPECT_EQ(p.viewer->frame_count, 2u);
  EXPECT_EQ(p.surface->presented, 2);
  EXPECT_FALSE(p.viewer->snapshot_request);
  EXPECT_GT(fs::file_size(out), 0u);
  fs::remove(out);
}

// On Outdated or Lost, `handle_redraw` reconfigures the surface a second time at the window's
// inner size, keeps the format, and does not ask to exit.
TEST(ViewerFrame, OutdatedOrLostReconfiguresAtTheWindowSize) {
  for (FrameStatus status : {FrameStatus::Outdated, FrameStatus::Lost}) {
    Probe p = probe_viewer(WGPUTextureFormat_BGRA8UnormSrgb);
    ViewerApp app;
    app.viewer = std::move(p.viewer);
    app.inner_size = [] { return std::pair<uint32_t, uint32_t>{100, 80}; };
    p.surface->failures = {status};
    testing::internal::CaptureStderr();
    handle_redraw(app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(p.surface->configured.size(), 2u);
    EXPECT_EQ(p.surface->configured.back().width, 100u);
    EXPECT_EQ(p.surface->configured.back().height, 80u);
    EXPECT_EQ(p.surface->configured.back().format, WGPUTextureFormat_BGRA8UnormSrgb);
    EXPECT_FALSE(app.exit_requested);
  }
}

// A zero width or height is ignored, and the surface stays at the probe's initial 64 wide.
TEST(ViewerFrame, ZeroSidedResizeChangesNothing) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  resize_viewer_targets(*p.viewer, 0, 600);
  resize_viewer_targets(*p.viewer, 800, 0);
  EXPECT_EQ(p.surface->configured.size(), 1u);
  EXPECT_EQ(p.viewer->surface_config.width, 64u);
  resize_viewer_targets(*p.viewer, 801, 601);
  EXPECT_EQ(p.surface->configured.back().width, 801u);
  EXPECT_EQ(p.surface->configured.back().height, 601u);
}

// The overlay's resolution uniform follows every accepted resize and keeps its last value when a
// zero-sided resize is ignored.
TEST(ViewerFrame, TextOverlayIsBuiltOnAndFollowsTheSurfaceSize) {
  Probe p = probe_viewer(WGPUTextureFormat_BGRA8UnormSrgb, 64, 48);
  ASSERT_TRUE(p.viewer->text_overlay);
  const scene::TextOverlayRenderer& text = *p.viewer->text_overlay;
  EXPECT_TRUE(text.pipeline);
  EXPECT_EQ(text.uniforms.enabled, 1.0f);
  EXPECT_EQ(text.uniforms.resolution[0], 64.0f);
  EXPECT_EQ(text.uniforms.resolution[1], 48.0f);
  resize_viewer_targets(*p.viewer, 801, 601);
  EXPECT_EQ(text.uniforms.resolution[0], 801.0f);
  EXPECT_EQ(text.uniforms.resolution[1], 601.0f);
  resize_viewer_targets(*p.viewer, 0, 600);
  EXPECT_EQ(text.uniforms.resolution[0], 801.0f);
  EXPECT_EQ(text.uniforms.resolution[1], 601.0f);
}

// Each bad request prints its one failure line, is cleared, and leaves an
// existing file at its path as it was.
TEST(ViewerFrame, FailedSnapshotsAreClearedAndDestroyNothing) {
  struct Case {
    const char* name;
    WGPUTextureFormat format;
    std::optional<uint32_t> w, h;
    std::string line;
  } cases[] = {
      {"zero", WGPUTextureFormat_RGBA8UnormSrgb, 0, 480,
       "Snapshot failed: snapshot size must be positive (got 0x480)\n"},
      {"format", WGPUTextureFormat_RGBA16Float, std::nullopt, std::nullopt,
       "Snapshot failed: snapshot only supports RGBA8/BGRA8 surfaces (got Rgba16Float)\n"},
  };
  for (const Case& c : cases) {
    Probe p = probe_viewer(c.format);
    // With `frame_count` and `gate_warned` set, the expected stderr is just the failure line.
    p.viewer->frame_count = 1;
    p.viewer->gate_warned = true;
    const fs::path out = temp_png(c.name);
    // Writes a 4-byte placeholder; the size check below shows the failed request left it
    // untouched.
    std::ofstream(out) << "keep";
    p.viewer->config.snapshot_width = c.w;
    p.viewer->config.snapshot_height = c.h;
    p.viewer->snapshot_request = out.string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    EXPECT_FALSE(p.viewer->snapshot_request);
    EXPECT_EQ(fs::file_size(out), 4u);
    fs::remove(out);
  }
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  p.viewer->frame_count = 1;
  p.viewer->gate_warned = true;
  // A path inside a directory that does not exist, so only the PNG write fails; its message
  // carries the OS error text.
  const std::string missing = (test::scratch_path("no-such-dir") / "x.png").string();
  p.viewer->snapshot_request = missing;
  testing::internal::CaptureStderr();
  EXPECT_EQ(render_frame(*p.viewer), FrameStatus::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Snapshot failed: failed to write PNG\nfailed to create output PNG at " + missing +
                ": No such file or directory (os error 2)\n");
  EXPECT_FALSE(p.viewer->snapshot_request);
}

// A 4e9x2e9 request must be cut to the texture-side and buffer limits while keeping the 2:1
// aspect. The announcement reports that cut size with the 64x48 window.
TEST(ViewerFrame, HugeRequestsAreAnnouncedAtTheDeviceSize) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  const WGPULimits limits = gpu::device_limits(p.viewer->device.get());
  p.viewer->config.snapshot_width = 4000000000u;
  p.viewer->config.snapshot_height = 2000000000u;
  p.viewer->snapshot_request = "unused.png";
  testing::internal::CaptureStderr();
  auto size = resolve_snapshot_request(*p.viewer);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(size);
  EXPECT_LE(size->first, limits.maxTextureDimension2D);
  EXPECT_LE((uint64_t{size->first} * 4 + 255) / 256 * 256 * size->second, limits.maxBufferSize);
  EXPECT_NEAR(static_cast<double>(size->first) / size->second, 2.0, 0.01);
  EXPECT_EQ(err, "[viewer] Snapshot requested at " + std::to_string(size->first) + "x" +
                     std::to_string(size->second) + " (window: 64x48)\n");
}

// A request beyond the device is announced at the size the requested-size
// producers (the fallback) make, not one pixel off it.
TEST(ViewerFrame, AnnouncedSizeIsTheProducedSizeBeyondTheDevice) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  const uint32_t side = gpu::device_limits(p.viewer->device.get()).maxTextureDimension2D;
  // 30000x10000 at a 16384 limit: over the pixel budget and over the limit.
  p.viewer->config.snapshot_width = static_cast<uint32_t>(uint64_t{side} * 30000 / 16384);
  p.viewer->config.snapshot_height = static_cast<uint32_t>(uint64_t{side} * 10000 / 16384);
  p.viewer->snapshot_request = "unused.png";
  testing::internal::CaptureStderr();
  auto announced = resolve_snapshot_request(*p.viewer);
  testing::internal::GetCapturedStderr();
  auto produced = requested_snapshot_size(*p.viewer);
  ASSERT_TRUE(announced);
  ASSERT_TRUE(produced);
  EXPECT_EQ(*announced, *produced);
}

// A request whose colour target, read-back and pixel copy alone pass the
// memory budget is refused before any target exists; with a mesh the same
// request is served by the composite at the window's size and goes through.
TEST(ViewerFrame, SnapshotsBeyondTheMemoryBudgetAreRefusedBeforeAnyTarget) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  Viewer& v = *p.viewer;
  v.frame_count = 1;
  v.gate_warned = true;
  v.config.snapshot_width = 100000;
  v.config.snapshot_height = 100000;
  const fs::path out = temp_png("huge.png");
  v.snapshot_request = out.string();
  // The size the request resolves to, which the failure message must repeat.
  const auto [w, h] = requested_snapshot_size(v).value();
  // `ru_maxrss` is the peak resident size in kilobytes on Linux. Growth under 256·1024 kB shows no
  // full-size buffers were allocated.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  testing::internal::CaptureStderr();
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);
  const std::string err = testing::internal::GetCapturedStderr();
  getrusage(RUSAGE_SELF, &after);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string head = "[viewer] Snapshot requested at " + size + " (window: 64x48)\nSnapshot failed: a " + size +
                           " snapshot needs ";
  const std::string tail = " MiB, above the 2048 MiB snapshot memory budget\n";
  ASSERT_TRUE(err.starts_with(head) && err.ends_with(tail)) << err;
  // At least three 4-byte copies of every pixel: target, read-back, PNG input.
  EXPECT_GE(std::stoull(err.substr(head.size())), uint64_t{w} * h * 12 >> 20);
  EXPECT_FALSE(v.snapshot_request);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB grown";

  testing::internal::CaptureStdout();
  // With a mesh uploaded, the same request is served at the window's 64x48 and succeeds.
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  v.snapshot_request = out.string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Snapshot failed"), std::string::npos);
  EXPECT_TRUE(testing::internal::GetCapturedStdout().ends_with("Saved snapshot to " + out.string() + "\n"));
  // The PNG header's width and height (big-endian, bytes 16 to 23).
  std::ifstream png(out, std::ios::binary);
  unsigned char header[24] = {};
  png.read(reinterpret_cast<char*>(header), sizeof header);
  // Width and height in the PNG header are big-endian 32-bit values; only their low two bytes are
  // read, which is enough for 64 and 48.
  EXPECT_EQ((header[18] << 8) | header[19], 64);
  EXPECT_EQ((header[22] << 8) | header[23], 48);
  fs::remove(out);
}

// A fallback snapshot texture the device refuses fails the request once; the
// window still gets its fallback and the next frame serves nothing.
TEST(ViewerFrame, RefusedFallbackSnapshotTextureFailsTheRequestOnce) {
  // A zero-width snapshot size makes the device refuse the fallback texture.
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8UnormSrgb);
  p.viewer->snapshot_request = "unused.png";
  auto target = p.surface->acquire();
  auto view = gpu::create_view(target.texture.get(), "test.view").value();
  auto encoder = gpu::create_command_encoder(p.viewer->device.get(), "test").value();
  testing::internal::CaptureStderr();
  record_fallback(*p.viewer, encoder.get(), view.get(), SnapshotSize{0, 4});
  const std::string err = testing::internal::GetCapturedStderr();
  // The single stderr line must start with "Snapshot failed: ". The request and texture are
  // cleared, and the encoder can still be submitted.
  EXPECT_EQ(err.rfind("Snapshot failed: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(p.viewer->snapshot_request);
  EXPECT_FALSE(p.viewer->snapshot_texture);
  EXPECT_TRUE(gpu::submit(p.viewer->device.get(), p.viewer->queue.get(), std::move(encoder)));
}

}  // namespace
}  // namespace mervane::viewer
