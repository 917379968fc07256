// Loading a label atlas: a PNG written with libpng, uploaded on the GPU context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "../gi_verification/scratch_dir.hpp"
#include "../util/image_fixtures.hpp"
#include "labels/manager.hpp"
#include "util/png_writer.hpp"

using namespace mervane;

namespace {

// One glyph, code 65, 20 pixels wide with advance 22, on a font size of 32.
const char* kMetrics = R"({"font_size": 32, "line_height": 40, "baseline": 30,
  "glyphs": {"65": {"x": 0, "y": 0, "w": 20, "h": 24, "ox": 0, "oy": 0, "adv": 22}}})";

class LabelAtlasLoad : public gpu_test::GpuTest {
 protected:
  // When the GPU fixture skips, no files are written. Otherwise each test gets its own metrics
  // file in the scratch directory.
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    metrics_ = dir_.file("atlas.json");
    test::write_bytes(metrics_, std::vector<uint8_t>(kMetrics, kMetrics + std::string(kMetrics).size()));
  }

  // Writes a w×h RGBA image with every byte set to 200. The size is part of the name, so images of
  // different sizes do not overwrite each other.
  std::string png(uint32_t w, uint32_t h) {
    const std::string path = dir_.file("atlas-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 200);
    auto ok = write_png_rgba8(path, rgba, w, h, PngCompression::Fast, PngFilter::None);
    EXPECT_TRUE(ok);
    return path;
  }

  Result<LabelAtlas, std::string> load(const std::string& png_path, const std::string& metrics_path) {
    return load_label_atlas(device(), queue(), png_path, metrics_path);
  }

  test::ScratchDir dir_;
  std::string metrics_;
};

}  // namespace

TEST_F(LabelAtlasLoad, UploadsTheImageAndReadsItsMetrics) {
  // 40 px rows are 160 bytes, not a multiple of 256.
  auto atlas = load(png(40, 24), metrics_);
  ASSERT_TRUE(atlas) << atlas.error();
  ASSERT_TRUE(atlas->texture);
  EXPECT_TRUE(atlas->view);
  EXPECT_EQ(wgpuTextureGetWidth(atlas->texture.get()), 40u);
  EXPECT_EQ(wgpuTextureGetHeight(atlas->texture.get()), 24u);
  EXPECT_EQ(wgpuTextureGetFormat(atlas->texture.get()), WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(atlas->baseline, 30.0f);
  ASSERT_EQ(atlas->glyphs.size(), 1u);
  // uv[2] is the glyph's right edge over the image width: (0 + 20) / 40 = 0.5.
  EXPECT_FLOAT_EQ(atlas->glyphs.at(65).uv[2], 0.5f);
  // At size 16 the scale is 16/32, so two advances of 22 give 22, and the glyph height 24 × 0.5 =
  // 12 falls below the minimum of 16.
  EXPECT_EQ(measure_label_text(*atlas, "AA", 16), std::make_pair(22.0f, 16.0f));
}

TEST_F(LabelAtlasLoad, RefusesAnImageBeyondTheDeviceLimit) {
  const uint32_t limit = gpu::device_limits(device()).maxTextureDimension2D;
  LabelManager labels;
  auto first = load(png(8, 8), metrics_);
  ASSERT_TRUE(first) << first.error();
  // A working 8×8 atlas is installed first so the refusals below can be shown to leave it in
  // place.
  labels.atlas = std::move(first).value();
  // The count of uncaptured GPU errors is recorded so the refusals can be shown to raise none.
  const uint64_t errors = gpu::uncaptured_error_count();

  // Thin images are written whole; large ones only declare their size, as
  // their pixels are never decoded.
  const auto declared = [&](uint32_t w, uint32_t h) {
    const std::string path = dir_.file("declared-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    test::write_bytes(path, test::png_with_header(w, h, {}));
    return path;
  };
  const struct {
    uint32_t w, h;
    std::string path;
  } cases[] = {
      {limit + 1, 1, png(limit + 1, 1)},
      {1, limit + 1, png(1, limit + 1)},
      {limit + 1, limit + 1, declared(limit + 1, limit + 1)},
      {4 * limit, 2, declared(4 * limit, 2)},
  };
  for (const auto& c : cases) {
    auto big = load(c.path, metrics_);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "label atlas " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                               " exceeds the device limit " + std::to_string(limit));
  }
  // The metrics file is read before the size is refused.
  auto both = load(cases[2].path, dir_.file("missing.json"));
  ASSERT_FALSE(both);
  // The declared image is oversized, yet the missing metrics error is the one reported.
  EXPECT_EQ(both.error().rfind("Failed to read metrics JSON: ", 0), 0u) << both.error();
  // No uncaptured GPU error was raised by any refusal.
  EXPECT_EQ(gpu::uncaptured_error_count(), errors);
  EXPECT_EQ(wgpuTextureGetWidth(labels.atlas.texture.get()), 8u);
}

TEST_F(LabelAtlasLoad, ReportsUnreadableFiles) {
  const std::string good = png(4, 4);
  const std::string corrupt = dir_.file("corrupt.png");
  std::vector<uint8_t> bytes = test::read_bytes(good);
  // Half of a valid PNG stands in for a truncated file.
  bytes.resize(bytes.size() / 2);
  test::write_bytes(corrupt, bytes);
  const std::string empty = dir_.file("empty.png");
  // The header declares a width of 0.
  test::write_bytes(empty, test::png_with_header(0, 4, {}));
  const std::string not_text = dir_.file("binary.json");
  // The bytes 0xff and 0xfe are not valid UTF-8, so the metrics text cannot be read.
  test::write_bytes(not_text, {'{', 0xff, 0xfe, '}'});

  struct Case {
    std::string png;
    std::string metrics;
    std::string prefix;
  } cases[] = {
      {dir_.file("missing.png"), metrics_, "Failed to load atlas PNG: No such file or directory"},
      {dir_.file("missing.png"), dir_.file("missing.json"), "Failed to load atlas PNG: "},  // the image first
      {corrupt, metrics_, "Failed to load atlas PNG: PNG: "},
      {empty, metrics_, "Failed to load atlas PNG: PNG: "},
      {metrics_, metrics_, "Failed to load atlas PNG: The image format could not be determined"},
      {good, dir_.file("missing.json"), "Failed to read metrics JSON: No such file or directory"},
      {good, dir_.path(), "Failed to read metrics JSON: "},
      {good, not_text, "Failed to read metrics JSON: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto atlas = load(c.png, c.metrics);
    ASSERT_FALSE(atlas) << c.png << " " << c.metrics;
    EXPECT_EQ(atlas.error().rfind(c.prefix, 0), 0u) << atlas.error();
  }
}
