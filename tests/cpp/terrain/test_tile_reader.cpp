// Tile readers: path templates, the codec chosen by extension, 16-bit luma,
// tent resampling and the synthetic tiles.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../gi_verification/scratch_dir.hpp"
#include "../util/image_fixtures.hpp"
#include "terrain/stream/tile_reader.hpp"
#include "util/image_decode.hpp"
#include "util/image_resize.hpp"

namespace mervane::terrain {
namespace {

namespace fs = std::filesystem;
const std::array<float, 4> kBounds{0, 0, 1000, 1000};

// A 16-bit grey PNG of `values` (row-major).
std::vector<uint8_t> grey16_png(uint32_t w, uint32_t h, const std::vector<uint16_t>& values) {
  // Each row of raw scanline data starts with a filter-type byte of 0, then each sample as two
  // bytes with the high byte first, which is how the PNG format stores 16-bit samples.
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      raw.push_back(uint8_t(values[y * w + x] >> 8));
      raw.push_back(uint8_t(values[y * w + x] & 0xff));
    }
  }
  // compressBound gives the worst-case zlib output size, and the buffer is then shrunk to the size
  // compress actually wrote.
  uLongf size = compressBound(raw.size());
  std::vector<uint8_t> idat(size);
  compress(idat.data(), &size, raw.data(), raw.size());
  idat.resize(size);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  test::put_be32(ihdr, w);
  test::put_be32(ihdr, h);
  // Bit depth 16, then zero for the colour type (greyscale) and zero for the compression, filter
  // and interlace methods.
  ihdr.insert(ihdr.end(), {16, 0, 0, 0, 0});
  test::put_chunk(out, "IHDR", ihdr);
  test::put_chunk(out, "IDAT", idat);
  test::put_chunk(out, "IEND", {});
  return out;
}

// Each image fixture has a companion ".rgba" file that holds its expected 8-bit RGBA bytes.
std::vector<uint8_t> expected_rgba(const std::string& name) {
  return test::read_bytes(test::image_fixture(name + ".rgba"));
}

TEST(TilePath, PlaceholdersAreReplacedEverywhere) {
  EXPECT_EQ(tile_path("tiles/{lod}/{x}_{y}.png", {3, 5, 2}), "tiles/3/5_2.png");
  // With lod 10, x 0 and y 4294967295, every repeat of a placeholder is filled, the largest uint32
  // prints unsigned, and adjacent placeholders simply concatenate ("4294967295" then "10").
  EXPECT_EQ(tile_path("{x}/{x}-{y}{lod}", {10, 0, 4294967295u}), "0/0-429496729510");
  EXPECT_EQ(tile_path("same.png", {1, 1, 1}), "same.png");
}

TEST(Rgba16Decode, GreyIsExactAndEightBitSamplesScaleBy257) {
  const std::vector<uint16_t> values = {0, 1, 257, 32768, 65534, 65535};
  // The six samples form a 3×2 image and include values an 8-bit decode could not keep, so the
  // luma must come back unchanged.
  auto img = decode_image_rgba16(grey16_png(3, 2, values), ImageFormat::Png);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(rec709_luma16(*img), values);
  // 8-bit grey, palette and RGBA fixtures: every channel is the 8-bit value x 257.
  for (const char* name : {"gray.png", "palette.png", "rgba.png"}) {
    SCOPED_TRACE(name);
    auto wide = decode_image_rgba16(test::read_bytes(test::image_fixture(name)), ImageFormat::Png);
    ASSERT_TRUE(wide) << wide.error();
    const std::vector<uint8_t> want = expected_rgba(name);
    ASSERT_EQ(wide->pixels.size(), want.size());
    // Scaling by 257 maps 0 to 0 and 255 to 65535, so the 8-bit range spans the whole 16-bit
    // range.
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(wide->pixels[i], want[i] * 257u) << i;
  }
}

TEST(Rgba16Decode, JpegIsWithinOneStepOfPillow) {
  auto wide = decode_image_rgba16(test::read_bytes(test::image_fixture("baseline.jpg")), ImageFormat::Jpeg);
  ASSERT_TRUE(wide) << wide.error();
  const std::vector<uint8_t> want = expected_rgba("baseline.jpg");
  ASSERT_EQ(wide->pixels.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // The JPEG decode is 8-bit underneath, so each widened sample must be an exact multiple of 257
    // before it is compared in 8-bit steps.
    ASSERT_EQ(wide->pixels[i] % 257, 0);
    worst = std::max(worst, std::abs(int(wide->pixels[i] / 257) - int(want[i])));
  }
  EXPECT_LE(worst, 1);
  // The codec follows the caller's choice, not the content.
  EXPECT_FALSE(decode_image_rgba16(test::read_bytes(test::image_fixture("baseline.jpg")), ImageFormat::Png));
}

TEST(Rgba16Decode, ColourLumaUsesRec709Weights) {
  Rgba16Image img{2, 1, {65535, 0, 0, 65535, 0, 0, 65535, 0}};
  // Full red gives 0.2126 × 65535 ≈ 13933 and full blue gives 0.0722 × 65535 ≈ 4732. The second
  // pixel's zero alpha does not affect its luma.
  EXPECT_EQ(rec709_luma16(img), (std::vector<uint16_t>{13933, 4732}));
}

class TileFiles : public ::testing::Test {
 protected:
  // Writes a fixture into the scratch directory and returns its full path.
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.file(name);
    test::write_bytes(path, bytes);
    return path;
  }
  test::ScratchDir dir_;
};

TEST_F(TileFiles, HeightsScaleTheLumaAndResampleToTheTileSize) {
  put("h_0_0.png", grey16_png(2, 2, {65535, 65535, 65535, 65535}));
  put("h_1_0.PNG", grey16_png(2, 2, {0, 0, 0, 0}));
  // With scale 100 and offset −50, white luma gives 50 and black gives −50. Tile ids are {lod, x,
  // y}, so {0, 0, 0} reads h_0_0.png.
  auto reader = make_height_file_reader(dir_.file("h_{x}_{y}.png"), 100.0f, -50.0f);
  // The 2×2 source is resampled to 4 wide by 3 high, and a constant source stays constant, so the
  // result is 12 equal heights.
  auto white = reader->read_tile(kBounds, 1000, 1000, {0, 0, 0}, 4, 3);  // upsampled
  ASSERT_TRUE(white) << white.error();
  EXPECT_EQ(*white, std::vector<float>(12, 50.0f));
  // The upper-case extension in the template still selects the PNG codec. Tile {0, 1, 0} fills in
  // x = 1 and y = 0.
  auto upper = make_height_file_reader(dir_.file("h_{x}_{y}.PNG"), 100.0f, -50.0f);
  auto black = upper->read_tile(kBounds, 1000, 1000, {0, 1, 0}, 2, 2);
  ASSERT_TRUE(black) << black.error();
  EXPECT_EQ(*black, std::vector<float>(4, -50.0f));
}

TEST_F(TileFiles, UnreadableTilesAreErrorsNotZeroTiles) {
  const std::vector<uint8_t> png = test::read_bytes(test::image_fixture("gray.png"));
  put("t.tif", png);
  put("noext", png);
  put("bad.png", {1, 2, 3});
  // Each case must fail for both reader kinds rather than give a default tile: PNG bytes under a
  // .tif name, a name with no extension, bytes that cannot be decoded, an absent file, and the
  // bare directory path.
  for (const char* name : {"t.tif", "noext", "bad.png", "missing.png", ""}) {
    SCOPED_TRACE(name);
    auto h = make_height_file_reader(dir_.file(name), 1.0f, 0.0f)->read_tile(kBounds, 1000, 1000, {}, 4, 4);
    EXPECT_FALSE(h);
    auto o = make_overlay_file_reader(dir_.file(name))->read_tile(kBounds, 1000, 1000, {}, 4, 4);
    EXPECT_FALSE(o);
  }
}

TEST_F(TileFiles, OverlaysOfTheTileSizeAreReturnedByteForByte) {
  put("o.Jpeg", test::read_bytes(test::image_fixture("baseline.jpg")));
  put("o.png", test::read_bytes(test::image_fixture("rgba.png")));
  // The fixture is requested at its own 6×4 size, so the result must match its expected RGBA
  // exactly, with no resampling.
  auto png = make_overlay_file_reader(dir_.file("o.png"))->read_tile(kBounds, 1000, 1000, {}, 6, 4);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, expected_rgba("rgba.png"));
  // The mixed-case "Jpeg" extension is accepted. Only the size of the 8×8 RGBA result is checked.
  auto jpg = make_overlay_file_reader(dir_.file("o.Jpeg"))->read_tile(kBounds, 1000, 1000, {}, 8, 8);
  ASSERT_TRUE(jpg) << jpg.error();
  EXPECT_EQ(jpg->size(), 8u * 8 * 4);
}

TEST(ResizeTriangle, UpsamplingInterpolatesAndShrinkingAverages) {
  // 0, 100 along x: the tent gives a ramp, clamped at the edges.
  const std::vector<float> up = resize_triangle({0, 100}, 2, 1, 1, 4, 1, 255);
  // Target centres fall at source x = −0.25, 0.25, 0.75 and 1.25. The outer two clamp to the edge
  // samples, and the inner two blend 0 and 100 in the ratios 3:1 and 1:3.
  EXPECT_EQ(up, (std::vector<float>{0, 25, 75, 100}));
  // Halving averages pairs with the widened kernel.
  const std::vector<float> down = resize_triangle({0, 0, 200, 200, 40, 40, 40, 40}, 8, 1, 1, 4, 1, 255);
  EXPECT_EQ(down.size(), 4u);
  // Output 1 is centred at source x = 2.5. The tent, widened to radius 2, reaches taps 1 to 4 at
  // distances 1.5, 0.5, 0.5 and 1.5, so the result is (0 + 3·200 + 3·200 + 40) / 8 = 155.
  EXPECT_EQ(down[1], 155);  // taps 1..4 weighted 1, 3, 3, 1
  EXPECT_EQ(down[3], 40);
  const std::vector<float> constant(64 * 64, 12345.0f);
  // A constant source must stay exactly constant when it is halved, doubled, or resized by a
  // different factor on each axis.
  for (auto [w, h] : {std::pair{32u, 32u}, {128u, 128u}, {17u, 90u}})
    EXPECT_EQ(resize_triangle(constant, 64, 64, 1, w, h, 65535), std::vector<float>(size_t(w) * h, 12345.0f));
}

TEST(SyntheticTiles, SamplesSpanTheTileEdges) {
  // Over bounds 0..1000, sample 0 lies on the minimum corner and sample 63 ends the first row on
  // the far edge.
  auto h = make_height_synth_reader()->read_tile(kBounds, 1000, 1000, {0, 0, 0}, 64, 64);
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ((*h)[0], 10.0f);
  EXPECT_FLOAT_EQ((*h)[63], 10.0f * std::sin(100.0f) + 10.0f);
  auto o = make_overlay_synth_reader()->read_tile(kBounds, 1000, 1000, {0, 0, 0}, 4, 4);
  ASSERT_TRUE(o);
  EXPECT_EQ(std::vector<uint8_t>(o->begin(), o->begin() + 4), (std::vector<uint8_t>{127, 255, 127, 255}));
  // The alpha byte of every pixel, at offsets 3, 7, 11 and so on, is fully opaque.
  for (size_t i = 3; i < o->size(); i += 4) ASSERT_EQ((*o)[i], 255);
  // One-sample tiles sit on the minimum corner.
  auto one = make_height_synth_reader()->read_tile(kBounds, 1000, 1000, {1, 1, 0}, 1, 1);
  EXPECT_FLOAT_EQ((*one)[0], 10.0f * std::sin(50.0f) + 10.0f);
}

}  // namespace
}  // namespace mervane::terrain
