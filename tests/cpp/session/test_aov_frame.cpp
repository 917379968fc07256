// AovFrame saves on the context device, read back through the PNG decoder.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"
#include "../gpu/gpu_fixture.hpp"
#include "core/aov_frame.hpp"
#include "core/gpu_context.hpp"
#include "gpu/resources.hpp"

namespace {

using namespace mervane;
namespace fs = std::filesystem;

// Every test texture is 64x32 RGBA8, so pattern() yields 64*32*4 = 8192 bytes, and expect_saved
// checks the decoded size against these two values.
constexpr uint32_t kW = 64, kH = 32;

// RGBA8 pixels of a PNG file (empty when it cannot be read).
std::vector<uint8_t> read_png(const fs::path& path, uint32_t* w = nullptr, uint32_t* h = nullptr) {
  // The simplified libpng API needs a zeroed png_image carrying PNG_IMAGE_VERSION before
  // begin_read; otherwise the read is refused and the helper returns an empty vector.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format is set after the header is read, so libpng converts whatever the file stores to
  // 8-bit RGBA, and PNG_IMAGE_SIZE then gives width*height*4.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, and a null background and colormap are enough for
  // an RGBA output format.
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  // The sizes are written only on success; on failure the caller's zeros stay, so expect_saved
  // fails on the width instead of comparing pixels.
  if (w) *w = image.width;
  if (h) *h = image.height;
  return px;
}

// A texture filled with `seed`-dependent bytes whose alpha varies (0 included).
std::vector<uint8_t> pattern(uint8_t seed) {
  std::vector<uint8_t> px(kW * kH * 4);
  // Byte i is (i*7 + seed) mod 256, so seed 1 gives the first pixel bytes 1, 8, 15, 22, with 22 as
  // its alpha before saving.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + seed);
  return px;
}

class AovFrameTest : public mervane::gpu_test::GpuTest {
 protected:
  // Only RGBA8Unorm textures receive `px`; other formats are left unwritten and `px` is ignored,
  // which is how the tests build textures the read-back refuses.
  gpu::Texture texture(const std::vector<uint8_t>& px, WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm) {
    auto t = gpu::create_texture(ctx_->device.get(),
                                 {.label = "aov-test", .width = kW, .height = kH, .format = format,
                                  .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(t.ok());
    if (format == WGPUTextureFormat_RGBA8Unorm) {
      auto s = gpu::write_texture_2d(ctx_->device.get(), ctx_->queue.get(), t->get(), px.data(), px.size(), kW * 4,
                                     kW, kH);
      EXPECT_TRUE(s.ok());
    }
    return std::move(*t);
  }

  // Each present output gets its own seed (albedo 1, normal 2, depth 3), so expect_saved can tell
  // which texture ended up in which file; absent outputs are left default.
  AovFrame frame(bool albedo, bool normal, bool depth) {
    AovFrame f;
    if (albedo) f.albedo = texture(pattern(1));
    if (normal) f.normal = texture(pattern(2));
    if (depth) f.depth = texture(pattern(3));
    // The frame carries the context device and queue that save_aov reads the textures back with.
    f.device = ctx_->device.clone();
    f.queue = ctx_->queue.clone();
    f.width = kW;
    f.height = kH;
    return f;
  }

  // Static and void so that ASSERT can stop it early, and it can be called from any test body.
  static void expect_saved(const fs::path& path, uint8_t seed) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> got = read_png(path, &w, &h);
    ASSERT_EQ(w, kW) << path;
    ASSERT_EQ(h, kH);
    std::vector<uint8_t> want = pattern(seed);
    // Every fourth byte from index 3 is alpha, and it is forced to 255 in the expectation because
    // saved files come out opaque whatever the texture's alpha was.
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(got, want) << path;
  }

  // Declared before dir_, so by the language's member-order rule scratch_ is constructed first and
  // dir_ can be initialised from its path.
  const mervane::test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(AovFrameTest, EachOutputSavesItsBytesWithOpaqueAlpha) {
  AovFrame f = frame(true, true, true);
  ASSERT_TRUE(save_aov(f, AovKind::Albedo, (dir_ / "a.png").string()).ok());
  ASSERT_TRUE(save_aov(f, AovKind::Normal, (dir_ / "n.png").string()).ok());
  // No extension check: any name receives PNG content.
  ASSERT_TRUE(save_aov(f, AovKind::Depth, (dir_ / "d.jpg").string()).ok());
  expect_saved(dir_ / "a.png", 1);
  expect_saved(dir_ / "n.png", 2);
  expect_saved(dir_ / "d.jpg", 3);
}

TEST_F(AovFrameTest, AbsentOutputsAreRefusedAndSkippedBySaveAll) {
  // The normal output is absent, while albedo and depth are present.
  AovFrame f = frame(true, false, true);
  EXPECT_FALSE(f.has(AovKind::Normal));
  auto r = save_aov(f, AovKind::Normal, (dir_ / "n.png").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Normal AOV not available");
  EXPECT_FALSE(fs::exists(dir_ / "n.png"));

  // None of these three levels exists yet, so save_all_aovs has to create the whole chain.
  const fs::path deep = dir_ / "one" / "two" / "three";
  // Files are named prefix_kind.png, and only present outputs are written.
  ASSERT_TRUE(save_all_aovs(f, deep.string(), "shot").ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(deep)) names.push_back(e.path().filename().string());
  // Sorted because directory_iterator gives no order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot_albedo.png", "shot_depth.png"}));
  expect_saved(deep / "shot_albedo.png", 1);
  expect_saved(deep / "shot_depth.png", 3);
  // An existing directory is fine.
  EXPECT_TRUE(save_all_aovs(f, deep.string(), "again").ok());
}

TEST_F(AovFrameTest, SaveAllStopsAtTheFirstFailure) {
  AovFrame f = frame(false, true, true);
  // Albedo is swapped for an RGBA16Float texture; since no file appears at all, normal and depth
  // are not attempted after the albedo failure.
  f.albedo = texture({}, WGPUTextureFormat_RGBA16Float);  // not Rgba8Unorm: the read-back refuses it
  auto r = save_all_aovs(f, dir_.string(), "shot");
  ASSERT_FALSE(r.ok());
  // rfind(prefix, 0) == 0 is the usual starts-with test.
  EXPECT_EQ(r.error().rfind("readback failed: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(dir_ / "shot_albedo.png"));
  EXPECT_FALSE(fs::exists(dir_ / "shot_normal.png"));
  EXPECT_FALSE(fs::exists(dir_ / "shot_depth.png"));
  EXPECT_TRUE(fs::is_directory(dir_));  // it existed before: kept, though empty
}

// Folders save_all made are removed when it wrote nothing, and kept with
// the files written before a failure.
TEST_F(AovFrameTest, FoldersMadeForNothingAreRemoved) {
  AovFrame nothing = frame(false, true, false);
  nothing.albedo = texture({}, WGPUTextureFormat_RGBA16Float);
  // The trailing empty component leaves a trailing separator, and still both new and sub are
  // removed, not only the last folder.
  ASSERT_FALSE(save_all_aovs(nothing, (dir_ / "new" / "sub" / "").string(), "shot").ok());
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_TRUE(fs::is_directory(dir_));

  // old already exists, so only the folder that save_all adds beneath it is removed.
  fs::create_directories(dir_ / "old");
  ASSERT_FALSE(save_all_aovs(nothing, (dir_ / "old" / "new").string(), "shot").ok());
  EXPECT_FALSE(fs::exists(dir_ / "old" / "new"));
  EXPECT_TRUE(fs::is_directory(dir_ / "old"));

  AovFrame albedo_only_good = frame(true, false, false);
  // Albedo is good and normal fails afterwards, so the folder and the albedo file written before
  // the failure stay.
  albedo_only_good.normal = texture({}, WGPUTextureFormat_RGBA16Float);
  ASSERT_FALSE(save_all_aovs(albedo_only_good, (dir_ / "kept").string(), "shot").ok());
  expect_saved(dir_ / "kept" / "shot_albedo.png", 1);
}

TEST_F(AovFrameTest, DirectoryAndWriteFailuresNameThePath) {
  AovFrame f = frame(true, false, false);
  // A regular file named "file" makes directory creation under it fail with the OS's
  // not-a-directory error, code 20.
  std::ofstream(dir_ / "file") << "x";
  const std::string under_file = (dir_ / "file" / "sub").string();
  auto dir_error = save_all_aovs(f, under_file, "shot");
  ASSERT_FALSE(dir_error.ok());
  EXPECT_EQ(dir_error.error(), "failed to create directory: " + under_file + ": Not a directory (os error 20)");

  // Unlike save_all_aovs, save_aov creates no directories, so a missing parent fails at file
  // creation with code 2.
  const std::string missing = (dir_ / "missing" / "a.png").string();
  auto write_error = save_aov(f, AovKind::Albedo, missing);
  ASSERT_FALSE(write_error.ok());
  EXPECT_EQ(write_error.error(),
            "failed to write PNG: failed to create output PNG at " + missing + ": No such file or directory (os error 2)");
}

TEST_F(AovFrameTest, ReprListsSizeAndPresentOutputs) {
  AovFrame f = frame(true, false, false);
  // repr reports the frame's width and height fields, here 640x480, and not the 64x32 size of its
  // textures.
  f.width = 640;
  f.height = 480;
  EXPECT_EQ(aov_frame_repr(f), "AovFrame(width=640, height=480, albedo=true, normal=false, depth=false)");
}

}  // namespace
