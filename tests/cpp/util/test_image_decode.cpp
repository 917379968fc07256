/*
 * Tests image decoding and Lanczos resizing against fixture files and their RGBA pixel dumps:
 * decoded sizes and pixels, format detection from content, exact error texts for unreadable or
 * oversized input, caller-set limits, and a forked fuzz loop over damaged copies. Pixels are
 * compared byte by byte within a per-file tolerance.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "../gi_verification/scratch_dir.hpp"
#include "image_fixtures.hpp"
#include "sanitizer.hpp"
#include "util/image_decode.hpp"
#include "util/image_resize.hpp"

namespace {

using namespace mervane;
using namespace mervane::test;

// Returns the largest absolute difference of any byte over the common length; callers check sizes
// first, since extra bytes are not compared.
int max_channel_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(ImageDecode, PillowWrittenFilesDecodeToTheirExpectedPixels) {
  std::ifstream list(image_fixture("expected.txt"));
  std::string line;
  int seen = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name;
    uint32_t w = 0, h = 0;
    int tolerance = 0;
    // Each line of expected.txt holds name, width, height and the largest allowed channel
    // difference; the reference pixels are in the name plus ".rgba".
    fields >> name >> w >> h >> tolerance;
    SCOPED_TRACE(name);
    auto img = decode_image_file(image_fixture(name));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    const std::vector<uint8_t> expected = read_bytes(image_fixture(name + ".rgba"));
    ASSERT_EQ(img->pixels.size(), expected.size());
    EXPECT_LE(max_channel_difference(img->pixels, expected), tolerance);
    ++seen;
  }
  // Counting the lines guards against a short or unreadable list, which would otherwise pass with
  // no checks.
  EXPECT_EQ(seen, 11);
}

TEST(ImageDecode, TheFormatComesFromTheContentNotTheName) {
  ScratchDir dir;
  const std::string png_named_jpg = dir.file("really_a_png.jpg");
  write_bytes(png_named_jpg, read_bytes(image_fixture("rgb.png")));
  auto img = decode_image_file(png_named_jpg);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->pixels, read_bytes(image_fixture("rgb.png.rgba")));
  EXPECT_EQ(detect_image_format(read_bytes(image_fixture("cmyk.jpg"))), ImageFormat::Jpeg);
}

TEST(ImageDecode, UnreadableInputsGiveTheirErrorText) {
  ScratchDir dir;
  write_bytes(dir.file("empty.png"), {});
  write_bytes(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o'});
  // Both headers carry only a tiny IDAT: 20000 per side breaks the 16384 limit, while 8000x8000 is
  // within limits (64,000,000 of 67,108,864 pixels) and fails only because the whole file is far
  // too short for that many pixels.
  write_bytes(dir.file("huge.png"), png_with_header(20000, 20000, {0x78, 0x9c, 0x03, 0x00}));
  write_bytes(dir.file("thin.png"), png_with_header(8000, 8000, {0x78, 0x9c, 0x03, 0x00}));
  std::vector<uint8_t> jpeg = read_bytes(image_fixture("baseline.jpg"));
  write_bytes(dir.file("cut.jpg"), {jpeg.begin(), jpeg.begin() + jpeg.size() / 2});
  std::vector<uint8_t> png = read_bytes(image_fixture("resize_src.png"));
  write_bytes(dir.file("cut.png"), {png.begin(), png.begin() + png.size() / 2});
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);

  // The too-short message reports the whole file's size; dir.file("") names the directory itself,
  // hence the EISDIR text, and the FIFO has no writer, so it must be refused by its type rather
  // than opened.
  const size_t thin_size = png_with_header(8000, 8000, {0x78, 0x9c, 0x03, 0x00}).size();
  struct Case {
    std::string path;
    std::string message;  // exact, or a prefix when it ends in "*"
  } cases[] = {
      {dir.file("missing.png"), "No such file or directory (os error 2)"},
      {dir.file(""), "Is a directory (os error 21)"},
      {dir.file("fifo.png"), "not a regular file"},
      {dir.file("empty.png"), "The image format could not be determined"},
      {dir.file("text.png"), "The image format could not be determined"},
      {dir.file("huge.png"), "PNG: image of 20000x20000 exceeds the decoding limit (16384 per side, 67108864 pixels)"},
      {dir.file("thin.png"),
       "PNG: image data of " + std::to_string(thin_size) + " bytes is too short for a 8000x8000 image"},
      {dir.file("cut.jpg"), "JPEG: *"},
      {dir.file("cut.png"), "PNG: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto img = decode_image_file(c.path);
    ASSERT_FALSE(img);
    // Messages ending in "*" are prefixes: rfind at position 0 returns 0 only when the error
    // starts with that text, since truncated files give codec details after the format name.
    if (c.message.back() == '*')
      EXPECT_EQ(img.error().rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << img.error();
    else
      EXPECT_EQ(img.error(), c.message);
  }
}

TEST(ImageDecode, JpegHeaderSizesAreCheckedBeforeDecoding) {
  // Patch the frame header (SOF0: FF C0, length, precision, height, width).
  std::vector<uint8_t> jpeg = read_bytes(image_fixture("baseline.jpg"));
  size_t sof = 0;
  // Scans from offset 2, past the start-of-image marker, for the first FF C0 pair with the 9
  // header bytes after it; sof stays 0 if none is found.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) { sof = i; break; }
  ASSERT_NE(sof, 0u);
  struct Case {
    uint16_t width, height;
    std::string message;
  } cases[] = {
      {30000, 10, "JPEG: image of 30000x10 exceeds the decoding limit (16384 per side, 67108864 pixels)"},
      {4000, 4000, "JPEG: image data of " + std::to_string(jpeg.size()) + " bytes is too short for a 4000x4000 image"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> patched = jpeg;
    // Height is at sof+5..6 and width at sof+7..8, each big-endian; 4000x4000 passes the size
    // limit, but the unchanged file is too short for its pixels.
    patched[sof + 5] = c.height >> 8;
    patched[sof + 6] = c.height & 0xff;
    patched[sof + 7] = c.width >> 8;
    patched[sof + 8] = c.width & 0xff;
    auto img = decode_image(patched);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error(), c.message);
  }
}

TEST(ImageDecode, LimitsAreTheCallersChoice) {
  const std::vector<uint8_t> png = read_bytes(image_fixture("rgb.png"));  // 7x5
  // rgb.png is 7x5, 35 pixels, so a max_side of 6 refuses the width, 34 pixels refuses and 35
  // accepts.
  auto small = decode_image(png, DecodeLimits{.max_side = 6});
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "PNG: image of 7x5 exceeds the decoding limit (6 per side, 67108864 pixels)");
  EXPECT_FALSE(decode_image(png, DecodeLimits{.max_pixels = 34}));
  EXPECT_TRUE(decode_image(png, DecodeLimits{.max_pixels = 35}));
  EXPECT_FALSE(decode_image_file(image_fixture("rgb.png"), DecodeLimits{.max_file_bytes = 10}));
}

// Damaged copies of every fixture, decoded in a child process with a bounded
// address space and an alarm: each must give an error or a consistent image,
// never a crash, a hang or an allocation beyond the limit.
TEST(ImageDecodeDeathTest, DamagedFilesNeverCrashHangOrAllocateWithoutBound) {
  // The threadsafe style re-executes the test binary for the child instead of forking the running
  // process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* name : {"rgb.png", "rgba.png", "palette.png", "gray_alpha.png", "bilevel.png", "resize_src.png",
                           "baseline.jpg", "progressive.jpg", "gray.jpg", "cmyk.jpg"})
    seeds.push_back(read_bytes(image_fixture(name)));
  auto fuzz = [&seeds] {
    // Room for what the process already maps plus 768 MiB.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The cap is the mapped size from /proc/self/statm in pages, times the page size, plus 768
    // MiB, so a decode reserving more fails its allocation.
    const rlim_t limit = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (768ull << 20);
    rlimit rl{limit, limit};
    if (!test::sanitizer_run()) setrlimit(RLIMIT_AS, &rl);  // the sanitizers' shadow memory needs more
    // The alarm ends a hung child after 30 seconds, which the exit-code check then reports as a
    // failure.
    alarm(30);
    // A fixed seed makes the mutations repeat from run to run; seed files are taken in turn by the
    // run count.
    std::mt19937 rng(1234);
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    size_t runs = 0;
    while (std::chrono::steady_clock::now() < stop) {
      const std::vector<uint8_t>& seed = seeds[runs % seeds.size()];
      std::vector<uint8_t> data = seed;
      switch (rng() % 4) {
        case 0: data.resize(rng() % seed.size()); break;  // cut
        case 1:                                            // bit flips
          for (int k = 1 + rng() % 8; k > 0; --k) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 2:  // a run of random bytes (lengths, counts, sizes)
          for (size_t i = rng() % data.size(), n = 1 + rng() % 4; n > 0 && i < data.size(); --n, ++i)
            data[i] = uint8_t(rng());
          break;
        default:  // cut and flipped
          data.resize(std::max<size_t>(1, rng() % seed.size()));
          data[rng() % data.size()] ^= 0xff;
          break;
      }
      auto img = decode_image(data);
      if (img && (img->width == 0 || img->height == 0 ||
                  img->pixels.size() != size_t(img->width) * img->height * 4))
        std::_Exit(3);
      if (!img && img.error().empty()) std::_Exit(4);
      // The 16-bit path with the codec named by the caller.
      const ImageFormat as = runs % 2 ? ImageFormat::Png : ImageFormat::Jpeg;
      auto wide = decode_image_rgba16(data, as);
      if (wide && wide->pixels.size() != size_t(wide->width) * wide->height * 4) std::_Exit(6);
      ++runs;
    }
    std::_Exit(runs > 100 ? 0 : 5);
  };
  EXPECT_EXIT(fuzz(), ::testing::ExitedWithCode(0), "");
}

TEST(ImageResize, LanczosMatchesPillowWithinOneStep) {
  auto src = decode_image_file(image_fixture("resize_src.png"));
  ASSERT_TRUE(src) << src.error();
  struct Case {
    uint32_t w, h;
  } cases[] = {{17, 11}, {64, 45}, {40, 7}, {3, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Rgba8Image out = resize_lanczos3(*src, c.w, c.h);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    const std::vector<uint8_t> expected =
        read_bytes(image_fixture("resize_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".rgba"));
    ASSERT_EQ(out.pixels.size(), expected.size());
    EXPECT_LE(max_channel_difference(out.pixels, expected), 1);
  }
}

TEST(ImageResize, ConstantImagesStayConstantAtEverySize) {
  // A constant image must stay exactly constant after enlarging and after shrinking back to one
  // pixel.
  Rgba8Image one{1, 1, {10, 200, 30, 128}};
  for (auto [w, h] : {std::pair{1u, 1u}, {5u, 3u}, {1u, 9u}}) {
    Rgba8Image big = resize_lanczos3(one, w, h);
    ASSERT_EQ(big.pixels.size(), size_t(w) * h * 4);
    for (size_t i = 0; i < big.pixels.size(); ++i) EXPECT_EQ(big.pixels[i], one.pixels[i % 4]);
    Rgba8Image back = resize_lanczos3(big, 1, 1);
    EXPECT_EQ(back.pixels, one.pixels);
  }
}

}  // namespace
