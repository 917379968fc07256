/*
 * Checks the G-buffer dump. The pure helpers are checked first: the depth-mip minima order check,
 * the half-float normal conversion and its length error, and the pass-file text. An end-to-end run
 * follows: a DumpGbuffer command sets a request flag, and the next render_frame writes PNGs, the
 * pass file and a JSON report under reports/p5 in a scratch directory. The failure cases show that
 * the request is cleared and the frame still presents when the dump fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "util/image_decode.hpp"
#include "util/input_file.hpp"
#include "util/json_read.hpp"
#include "util/sha256.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/gi_verification/dump.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;

// Each level's minimum may fall below the previous one only by a small tolerance: a 5e-7 drop
// passes, while a 0.01 drop fails.
TEST(GbufferDump, DepthMinimaMonotoneWithinTolerance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> minima;
    bool want;
  } cases[] = {
      {{0.5f, 0.4999995f, 0.6f}, true},
      {{0.5f, 0.49f, 0.6f}, false},
      {{}, true},
      {{3.0f}, true},
      {{0.0f, nan, 1.0f}, true},  // a NaN level fails no comparison
  };
  for (const Case& c : cases) EXPECT_EQ(depth_minima_monotone(c.minima), c.want) << c.minima.size();
}

// Packs each 16-bit value low byte first, as raw half-float bytes.
std::vector<uint8_t> halves(std::initializer_list<uint16_t> bits) {
  std::vector<uint8_t> out;
  for (uint16_t h : bits) {
    out.push_back(static_cast<uint8_t>(h & 0xff));
    out.push_back(static_cast<uint8_t>(h >> 8));
  }
  return out;
}

TEST(GbufferDump, NormalBytesAndLengthError) {
  // -1, 0, 1, 0.3 | NaN, +inf, -inf, 0 as half-float bits.
  const auto px = halves({0xBC00, 0x0000, 0x3C00, 0x34CD, 0x7E00, 0x7C00, 0xFC00, 0x0000});
  // Each channel maps from -1..1 to 0..255; NaN and -inf give 0, +inf gives 255, and alpha comes
  // out as 255 for both pixels.
  EXPECT_EQ(normals_to_rgba8(px, 2, 1), (std::vector<uint8_t>{0, 127, 255, 255, 0, 255, 0, 255}));

  // Stored as n * 0.5 + 0.5: (0.5, 1, 0.5) is the unit +Y, (0.5, 0.5, 0.5)
  // has length 0, (0, 0, 0) is the clear and does not count.
  const uint16_t half = 0x3800, one = 0x3C00;
  // The first pixel decodes to (0, 1, 0) with length 1, so its error is 0. The second pixel is the
  // clear, so it is skipped.
  EXPECT_NEAR(normals_len_rms(halves({half, one, half, 0, 0, 0, 0, 0})).value(), 0.0f, 1e-6f);
  // Now the second pixel decodes to length 0, an error of 1, so the RMS over two pixels is sqrt(1
  // / 2).
  EXPECT_NEAR(normals_len_rms(halves({half, one, half, 0, half, half, half, 0})).value(), std::sqrt(0.5f), 1e-6f);
  // A buffer holding only cleared pixels has nothing to measure, so it gives no value.
  EXPECT_FALSE(normals_len_rms(halves({0, 0, 0, one})));
}

TEST(GbufferDump, PassFileStatesOnlyMeasuredChecks) {
  // Checks left unset are left out of the file.
  EXPECT_EQ(gbuffer_pass_text({.depth_min_monotone = false}), "depth_min_monotone = false\n");
  // 0.0125 is above 1e-3, so the threshold line reads false.
  EXPECT_EQ(gbuffer_pass_text({.depth_min_monotone = true, .normals_len_rms = 0.0125f, .baseline_bit_identical = true}),
            "depth_min_monotone = true\n"
            "normals_len_rms = 0.012500 (<= 1e-3: false)\n"
            "baseline_bit_identical = true\n");
}

// A failed read is recorded as a test failure but returns no bytes, so the test can go on.
std::vector<uint8_t> file_bytes(const fs::path& p) {
  auto bytes = read_whole_file(p.string());
  EXPECT_TRUE(bytes) << p;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

TEST(GbufferDump, DumpGbufferWritesImagesPassFileAndReport) {
  auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *p.viewer;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));

  const test::ScratchWorkDir scratch;
  const fs::path& dir = scratch.path();
  // One shader file exists, so its hash can be told apart from the hash recorded for a missing
  // file.
  fs::create_directories(dir / "shaders");
  std::ofstream(dir / "shaders" / "ssao.wgsl") << "fn ao() {}\n";
  // The command only sets a request; the dump itself happens during the next render_frame.
  execute_viewer_cmd(v, cmd::DumpGbuffer{});
  ASSERT_TRUE(v.dump_gbuffer_requested);
  testing::internal::CaptureStderr();
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(v.dump_gbuffer_requested);
  EXPECT_EQ(err.find("dump failed"), std::string::npos) << err;
  EXPECT_NE(out.find("[P5] Wrote reports/p5 artifacts\n"), std::string::npos) << out;

  const fs::path reports = dir / "reports" / "p5";
  const uint32_t mips = v.effects->hzb->mip_count;  // 64 x 48: 7 levels, 5 dumped
  ASSERT_EQ(mips, 7u);
  struct Png {
    const char* name;
    uint32_t w, h;
  } pngs[] = {{"p5_gbuffer_normals.png", 64, 48},
              {"p5_gbuffer_material.png", 64, 48},
              {"p5_gbuffer_depth_mips.png", 64 + 32 + 16 + 8 + 4, 48}};
  for (const Png& png : pngs) {
    const auto size = png_header_size(file_bytes(reports / png.name));
    ASSERT_TRUE(size) << png.name;
    EXPECT_EQ(*size, (std::pair<uint32_t, uint32_t>{png.w, png.h})) << png.name;
  }

  const std::vector<uint8_t> pass = file_bytes(reports / "p5_PASS.txt");
  const std::string pass_text(pass.begin(), pass.end());
  // rfind at position 0 checks that the text starts with this prefix.
  EXPECT_EQ(pass_text.rfind("depth_min_monotone = true\nnormals_len_rms = ", 0), 0u) << pass_text;
  EXPECT_NE(pass_text.find("(<= 1e-3: true)\n"), std::string::npos) << pass_text;
  EXPECT_NE(pass_text.find("baseline_bit_identical = true\n"), std::string::npos) << pass_text;

  const std::vector<uint8_t> meta = file_bytes(reports / "p5_meta.json");
  auto report = read_json(std::string_view(reinterpret_cast<const char*>(meta.data()), meta.size()));
  ASSERT_TRUE(report) << report.error();
  const Json& r = *report;
  EXPECT_EQ(r["width"], 64);
  EXPECT_EQ(r["height"], 48);
  EXPECT_EQ(r["normal_format"], "Rgba16Float");
  EXPECT_EQ(r["material_format"], "Rgba8Unorm");
  EXPECT_EQ(r["z_format"], "Depth32Float");
  EXPECT_EQ(r["hzb_format"], "R32Float");
  EXPECT_EQ(r["hzb_mips"], 7);
  EXPECT_EQ(r["device_label"], "Viewer Device");
  EXPECT_TRUE(r["adapter"].is_string());
  const std::vector<uint8_t> ssao = file_bytes(dir / "shaders" / "ssao.wgsl");
  EXPECT_EQ(r["shader_hash"]["ssao"]["sha256"]["file"], sha256_hex({std::span<const uint8_t>(ssao)}));
  EXPECT_EQ(r["shader_hash"]["hzb_build"]["sha256"]["file"], sha256_hex({text_bytes("")}));  // missing file
  // The report hashes four shaders, counting the missing one.
  EXPECT_EQ(r["shader_hash"].size(), 4u);
}

TEST(GbufferDump, FailuresArePrintedAndTheRequestCleared) {
  const test::ScratchWorkDir scratch;
  const fs::path& dir = scratch.path();
  struct Case {
    const char* name;
    bool effects;
    bool blocked;  // a file named "reports" stops the folder creation
    const char* want;
  } cases[] = {
      {"no effects", false, false, "[P5] dump failed: GI manager not available\n"},
      {"blocked folder", true, true, "[P5] dump failed: creating reports/p5\n"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's folder or blocking file before each case.
    fs::remove_all(dir / "reports");
    if (c.blocked) std::ofstream(dir / "reports") << "x";
    auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 32, 32);
    Viewer& v = *p.viewer;
    // With no effects manager, the dump fails before touching the file system.
    if (!c.effects) v.effects.reset();
    v.dump_gbuffer_requested = true;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    render_frame(v);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.want), std::string::npos) << c.name << ": " << err;
    EXPECT_FALSE(v.dump_gbuffer_requested) << c.name;
    // The frame still presents once even though the dump failed.
    EXPECT_EQ(p.surface->presented, 1) << c.name;
  }
}

}  // namespace
}  // namespace mervane::viewer
