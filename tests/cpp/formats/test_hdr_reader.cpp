// Decoding of crafted Radiance HDR files: values, both scanline forms, and
// the reader's errors.
#include <gtest/gtest.h>

#include <cmath>

#include "../gi_verification/scratch_dir.hpp"
#include "formats/hdr_reader.hpp"
#include "hdr_files.hpp"

using namespace mervane;
using namespace mervane::hdr_test;

namespace {

// Each test gets its own scratch folder, and file() rewrites the same t.hdr on every call, so each
// load must finish before the next file() call.
class HdrReader : public ::testing::Test {
 protected:
  std::string file(const std::string& bytes) { return write_file(dir_ / "t.hdr", bytes); }
  std::string error_of(const std::string& bytes) {
    auto r = formats::load_hdr(file(bytes));
    // Success maps to "(read)" so that passing and failing inputs share one table of expected
    // texts.
    return r ? std::string("(read)") : r.error().display();
  }
  // scratch_ is declared before dir_, so it is built first and dir_ can take its path.
  const test::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

std::vector<Rgbe> gradient(uint32_t w, uint32_t h) {
  std::vector<Rgbe> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.push_back({uint8_t(x * 7), uint8_t(y * 13), uint8_t(x < w / 2 ? 9 : 200), uint8_t(x % 5 == 0 ? 0 : 129 + y % 3)});
  return px;
}

TEST_F(HdrReader, DecodesRgbeValuesFirstScanlineOnTop) {
  const std::vector<Rgbe> px = {{128, 64, 32, 129}, {255, 255, 255, 0}, {1, 2, 3, 136}, {10, 20, 30, 128}};
  auto img = formats::load_hdr(file(header(2, 2, "EXPOSURE=2.0\n# comment\n") + flat_rows(px)));
  ASSERT_TRUE(img) << img.error().display();
  EXPECT_EQ(img->width, 2u);
  EXPECT_EQ(img->height, 2u);
  // Each channel is its byte times 2 to the power of exponent minus 136: 128 at exponent 129 gives
  // 1, 10 at exponent 128 gives 10/256, and exponent 0 gives black. The EXPOSURE and comment lines
  // leave the values unscaled.
  const std::vector<float> want = {1.0f, 0.5f, 0.25f, 0, 0, 0, 1, 2, 3, 10.0f / 256, 20.0f / 256, 30.0f / 256};
  EXPECT_EQ(img->data, want);
}

TEST_F(HdrReader, RunLengthAndFlatRowsDecodeAlike) {
  for (uint32_t width : {8u, 300u}) {
    const auto px = gradient(width, 3);
    auto flat = formats::load_hdr(file(header(width, 3) + flat_rows(px)));
    auto rle = formats::load_hdr(file(header(width, 3) + rle_rows(px, width)));
    ASSERT_TRUE(flat && rle) << width;
    EXPECT_EQ(flat->data, rle->data) << width;
  }
  // The same run-length bytes under a width of 301 are read as flat pixels.
  const auto px = gradient(300, 1);
  // The row marker encodes 300, not the declared 301, so the reader takes these bytes as flat
  // pixels; the 1200 zero bytes pad the data out to at least 301 pixels.
  auto other = formats::load_hdr(file(header(301, 1) + rle_rows(px, 300) + std::string(1200, '\0')));
  ASSERT_TRUE(other);
  // ldexp(1, 44 - 136) is the scale for exponent 44, applied to the red byte 2.
  EXPECT_EQ(other->data[0], 2.0f * std::ldexp(1.0f, 44 - 136));  // the 2, 2, 1, 44 header as a pixel
}

TEST_F(HdrReader, RunCountsFillPlanesExactly) {
  // Width 5: R = repeat 5 x 7; G = literal 5; B = literal 0 then repeat 5 x 1; E = repeat 5 x 129.
  std::string row = {2, 2, 0, 5};
  // 133 is 128 + 5, a repeat of five, and a literal count of 0 consumes no bytes. Each value
  // decodes as byte times 2^(129 - 136), that is byte / 128.
  row += {char(133), 7, 5, 1, 2, 3, 4, 5, 0, char(133), 1, char(133), char(129)};
  auto img = formats::load_hdr(file(header(5, 1) + row));
  ASSERT_TRUE(img) << img.error().display();
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(img->data[x * 3 + 0], 7.0f / 128);
    EXPECT_EQ(img->data[x * 3 + 1], (x + 1) / 128.0f);
    EXPECT_EQ(img->data[x * 3 + 2], 1.0f / 128);
  }
}

// Both the #?RADIANCE and #?RGBE magic lines are read, trailing spaces after the FORMAT value
// pass, and a width of 2^32 is refused rather than wrapped. The cut at 4 * 4 + 6 bytes leaves row
// 1 with 6 of its 16 bytes. 132 is a repeat of four that fills a width-4 plane exactly, while 5
// and 133 each ask for one more pixel than the row has.
TEST_F(HdrReader, ReportsEachFaultWithItsText) {
  const std::string body = flat_rows(gradient(4, 2));
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" + std::string(4, '\x40'), "(read)"},
      {"#?RADIANC\n", "Upload error: Invalid HDR file: missing magic header"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe   \n\n-Y 2 +X 4\n" + body, "(read)"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgb\n\n", "Upload error: Unsupported HDR format: FORMAT=32-bit_rle_rgb"},
      {"#?RADIANCE\nGAMMA=1\n\n-Y 2 +X 4\n", "Upload error: HDR file missing FORMAT specification"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 512 +X\n", "Upload error: Invalid HDR resolution line: -Y 512 +X"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", "Upload error: Invalid HDR resolution line: "},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y abc +X 16\n", "Upload error: Invalid HDR height: abc"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4294967296\n", "Upload error: Invalid HDR width: 4294967296"},
      {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 16\n", "Upload error: HDR image dimensions cannot be zero"},
      {"#?RADIANCE\n\xff\xfe\n", "IO error: Failed to read HDR header: stream did not contain valid UTF-8"},
      {"#?RADIANCE\n" + std::string(70000, 'x'), "IO error: Failed to read HDR header: line longer than 65536 bytes"},
      {header(4, 2) + body.substr(0, 4 * 4 + 6), "IO error: Failed to read pixel data at row 1: unexpected end of file"},
      {header(4, 2) + body.substr(0, 16) + "\x01", "IO error: Failed to read scanline header at row 1: unexpected end of file"},
      {header(4, 1) + std::string{2, 2, 0, 4, 3, 1}, "IO error: Failed to read literal value: unexpected end of file"},
      {header(4, 1) + std::string{2, 2, 0, 4, 0, 0}, "IO error: Failed to read RLE run info: unexpected end of file"},
      {header(4, 1) + std::string{2, 2, 0, 4, 5} + std::string(12, '\0'), "Upload error: HDR literal run exceeds scanline width"},
      {header(4, 1) + std::string{2, 2, 0, 4, char(133), 1} + std::string(10, '\0'), "Upload error: HDR RLE run exceeds scanline width"},
      {header(4, 1) + std::string{2, 2, 0, 4, char(132), 1, char(132), 2, char(132), 3, char(132), char(129)}, "(read)"},
      {header(1, 2) + std::string{2, 2, 0, 1, 1, 5, 1, 5, 1, 5, char(129)}, "IO error: Failed to read RLE repeat value: unexpected end of file"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.text) << c.bytes.substr(0, 60);
}

TEST_F(HdrReader, RefusesDeclaredSizesTheFileCannotHold) {
  // 1e9 x 1e9 pixels promised by a 60-byte file: refused before any allocation.
  const std::string text = error_of(header(1000000000, 1000000000) + std::string(8, '\0'));
  EXPECT_EQ(text.rfind("Upload error: HDR image 1000000000x1000000000 needs at least ", 0), 0u) << text;
  auto missing = formats::load_hdr((dir_ / "none.hdr").string());
  ASSERT_FALSE(missing);
  // The expected text carries the operating system's wording and error code for a missing file.
  EXPECT_EQ(missing.error().display(), "IO error: Failed to open HDR file: No such file or directory (os error 2)");
}

}  // namespace
