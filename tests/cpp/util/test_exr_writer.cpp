/*
 * Tests the EXR writer: how channel prefixes become channel names, which malformed requests are
 * refused, how names and interleaved data land in the file, and how a codec failure is reported.
 * Each fixture test writes into its own scratch directory, so an empty directory afterwards shows
 * that a refused or failed write left nothing behind, not even a temporary file.
 */
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>

#include <filesystem>

#include "../gi_verification/scratch_dir.hpp"
#include "util/exr_writer.hpp"

using namespace mervane;
namespace fs = std::filesystem;

namespace {

class ExrWriter : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }
  const mervane::test::ScratchDir scratch_;
  // dir_ is initialised from scratch_, so scratch_ must stay declared before it, because members
  // are initialised in declaration order.
  const fs::path dir_ = scratch_.path();
};

using Names = std::vector<std::pair<std::string, bool>>;

}  // namespace

TEST(ExrChannelNames, PrefixRules) {
  struct Case {
    const char* prefix;
    size_t channels;
    Names names;
  };
  // The prefix is trimmed of surrounding blanks first; in these cases one channel gets .Z only for
  // a depth prefix of any letter case, three channels get X/Y/Z for a normal prefix and R/G/B
  // otherwise, and four channels get R/G/B/A with the flag set only on alpha.
  const Case cases[] = {
      {"beauty", 1, {{"beauty", true}}},
      {"depth", 1, {{"depth.Z", true}}},
      {" DEPTH \n", 1, {{"DEPTH.Z", true}}},
      {"\xE3\x80\x80" "depth\xC2\xA0", 1, {{"depth.Z", true}}},  // Unicode blanks are trimmed too
      {"normal", 3, {{"normal.X", false}, {"normal.Y", false}, {"normal.Z", false}}},
      {"Normal", 3, {{"Normal.X", false}, {"Normal.Y", false}, {"Normal.Z", false}}},
      {"depth", 3, {{"depth.R", false}, {"depth.G", false}, {"depth.B", false}}},
      {"beauty", 4, {{"beauty.R", false}, {"beauty.G", false}, {"beauty.B", false}, {"beauty.A", true}}},
      {"normal", 4, {{"normal.R", false}, {"normal.G", false}, {"normal.B", false}, {"normal.A", true}}},
  };
  for (const Case& c : cases) {
    auto names = exr_channel_names(c.prefix, c.channels);
    ASSERT_TRUE(names) << c.prefix;
    EXPECT_EQ(*names, c.names) << c.prefix;
  }
  auto blank = exr_channel_names(" \t", 1);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "EXR channel prefix must be non-empty");
  auto two = exr_channel_names("x", 2);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "unsupported EXR channel count: 2");
}

TEST_F(ExrWriter, RefusalsTouchNoFile) {
  auto plane = [](size_t n) { return std::vector<float>(n, 1.0f); };
  struct Case {
    ChainResult<void> result;
    std::string message;
  };
  // Every call runs while the array is built, before the loop checks it; the sample count is width
  // times height, so a 2x2 image needs 4 samples per channel, 16 floats for RGBA, 12 for RGB and 4
  // for a scalar. A duplicate name and a 256-byte name get the same invalid-name message as an
  // unencodable one.
  Case cases[] = {
      {write_exr_channels(path("a.exr"), 0, 2, {{"Y", plane(0), true}}), "EXR dimensions must be positive"},
      {write_exr_channels(path("a.exr"), 2, 2, {}), "EXR requires at least one channel"},
      {write_exr_channels(path("a.exr"), 2, 2, {{"Y", plane(3), true}}), "channel Y expected 4 samples, got 3"},
      {write_exr_channels(path("a.exr"), 1, 1, {{"\xE2\x82\xAC", plane(1), true}}),  // U+20AC
       "invalid EXR channel name: \xE2\x82\xAC"},
      {write_exr_channels(path("a.exr"), 1, 1, {{"Y", plane(1), true}, {"Y", plane(1), true}}),
       "invalid EXR channel name: Y"},
      {write_exr_channels(path("a.exr"), 1, 1, {{std::string(256, 'n'), plane(1), true}}),
       "invalid EXR channel name: " + std::string(256, 'n')},
      {write_exr_rgba(path("a.exr"), 2, 2, plane(15), "beauty"), "expected RGBA buffer with 16 floats, got 15"},
      {write_exr_rgb(path("a.exr"), 2, 2, plane(13), "beauty"), "expected RGB buffer with 12 floats, got 13"},
      {write_exr_scalar(path("a.exr"), 2, 2, plane(5), "depth"), "expected scalar buffer with 4 floats, got 5"},
      {write_exr_scalar(path("a.exr"), 2, 2, plane(4), "  "), "EXR channel prefix must be non-empty"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().chain(), c.message);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ExrWriter, LatinOneNamesAreStoredOneBytePerCharacter) {
  // The UTF-8 name is stored as Latin-1, so the file holds a single byte for the umlaut and the
  // lookup must use that byte.
  ASSERT_TRUE(write_exr_channels(path("l.exr"), 1, 1, {{"h\xC3\xB6he", {2.5f}, true}}));  // "höhe"
  Imf::InputFile in(path("l.exr").c_str());
  EXPECT_NE(in.header().channels().findChannel("h\xF6he"), nullptr);
}

TEST_F(ExrWriter, InterleavedDataIsSplitIntoNamedPlanes) {
  // With 64-pixel tiles, 67 columns need tiles of 64 and 3 and 65 rows tiles of 64 and 1, so the
  // edge tiles are partly filled.
  const uint32_t w = 67, h = 65;  // two tiles each way, partly filled
  std::vector<float> data(size_t(w) * h * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i) * 0.25f;
  ASSERT_TRUE(write_exr_rgb(path("n.exr"), w, h, data, "normal"));

  Imf::InputFile in(path("n.exr").c_str());
  const Imf::Header& header = in.header();
  EXPECT_EQ(header.compression(), Imf::RLE_COMPRESSION);
  EXPECT_EQ(header.lineOrder(), Imf::RANDOM_Y);
  ASSERT_TRUE(header.hasTileDescription());
  EXPECT_EQ(header.tileDescription().xSize, 64u);
  EXPECT_EQ(header.tileDescription().mode, Imf::ONE_LEVEL);
  EXPECT_EQ(header.dataWindow().max.x, int(w) - 1);
  EXPECT_EQ(header.displayWindow().max.y, int(h) - 1);
  EXPECT_EQ(header.pixelAspectRatio(), 1.0f);

  std::vector<float> planes[3];
  Imf::FrameBuffer fb;
  const char* names[3] = {"normal.X", "normal.Y", "normal.Z"};
  for (int c = 0; c < 3; ++c) {
    ASSERT_NE(header.channels().findChannel(names[c]), nullptr);
    EXPECT_FALSE(header.channels().findChannel(names[c])->pLinear);
    planes[c].resize(size_t(w) * h);
    // Each slice fills one float plane: x stride 4 bytes (one float), y stride 4*w bytes (one
    // row).
    fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), 4, 4 * w));
  }
  in.setFrameBuffer(fb);
  in.readPixels(0, int(h) - 1);
  // Sample c of pixel i sits at data[i*3 + c] in the interleaved input, so each plane value must
  // equal its source exactly.
  for (size_t i = 0; i < size_t(w) * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[c][i], data[i * 3 + c]) << i;
}

TEST_F(ExrWriter, CodecFailureNamesThePathAndLeavesNoTemporaryFile) {
  // The subdirectory does not exist, so the codec's open fails; the error chain names the path
  // first and the OS cause second.
  std::string p = path("missing/x.exr");
  auto r = write_exr_scalar(p, 1, 1, std::vector<float>{1.0f}, "depth");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messages(),
            (std::vector<std::string>{"failed to write EXR to " + p, "No such file or directory (os error 2)"}));
  EXPECT_TRUE(fs::is_empty(dir_));
}
