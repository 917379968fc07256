// Frame saving and conversion for the formats Python cannot make directly.
#include <gtest/gtest.h>
#include <png.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <cmath>
#include <filesystem>

#include "../gi_verification/scratch_dir.hpp"
#include "../gpu/gpu_fixture.hpp"
#include "core/frame.hpp"

using namespace mervane;
using mervane::gpu_test::GpuTest;
namespace fs = std::filesystem;

namespace {

// Builds frames from GPU textures filled with one repeated texel, and gives each test a scratch
// directory for its output files.
class FrameTest : public GpuTest {
 protected:
  Frame frame_of(WGPUTextureFormat format, uint32_t w, uint32_t h, const std::vector<uint8_t>& texel) {
    Frame f;
    f.texture = filled(format, w, h, texel);
    f.device = ctx_->device.clone();
    f.queue = ctx_->queue.clone();
    f.format = format;
    f.width = w;
    f.height = h;
    return f;
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // scratch_ is declared before dir_, so it is constructed first and dir_ can read its path.
  const mervane::test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Decodes a PNG as 8-bit RGBA and sets w and h. An unreadable file returns an empty vector and
// leaves w and h untouched.
std::vector<uint8_t> decode_png(const std::string& path, uint32_t& w, uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  w = image.width;
  h = image.height;
  return out;
}

}  // namespace

TEST_F(FrameTest, PngSaveForcesAlphaWhileRgbaBytesKeepIt) {
  Frame f = frame_of(WGPUTextureFormat_RGBA8Unorm, 5, 3, {10, 20, 30, 0});
  auto rgba = frame_rgba8(f);
  ASSERT_TRUE(rgba);
  EXPECT_EQ((*rgba)[3], 0);
  ASSERT_TRUE(save_frame(f, path("alpha.png")));
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> png = decode_png(path("alpha.png"), w, h);
  // 5 x 3 pixels at four bytes each is 60 bytes.
  ASSERT_EQ(png.size(), 5u * 3 * 4);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 3u);
  for (size_t i = 0; i < png.size(); i += 4) {
    EXPECT_EQ(png[i], 10);
    EXPECT_EQ(png[i + 2], 30);
    EXPECT_EQ(png[i + 3], 255);
  }
}

TEST_F(FrameTest, HalfFloatFrameSavesAsFloatExr) {
  // (1.0, 0.5, -2.0, 65504.0); one texel replaced by (+inf, -0, 0, 1) below.
  Frame f = frame_of(WGPUTextureFormat_RGBA16Float, 70, 3, {0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0, 0xFF, 0x7B});
  const uint8_t special[8] = {0x00, 0x7C, 0x00, 0x80, 0x00, 0x00, 0x00, 0x3C};
  // Overwrites only the texel at the origin with the special values; the other 209 texels keep the
  // fill.
  ASSERT_TRUE(gpu::write_texture_2d(device(), queue(), f.texture.get(), special, 8, 8, 1, 1));
  ASSERT_TRUE(save_frame(f, path("hdr.exr")));

  Imf::InputFile in(path("hdr.exr").c_str());
  std::vector<std::string> names;
  // Channels come back in name order, and only alpha has the pLinear flag set.
  for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
    names.push_back(it.name());
    EXPECT_EQ(it.channel().type, Imf::FLOAT);
    EXPECT_EQ(it.channel().pLinear, std::string(it.name()) == "beauty.A");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"beauty.A", "beauty.B", "beauty.G", "beauty.R"}));
  const size_t n = 70 * 3;
  std::vector<float> planes[4];
  Imf::FrameBuffer fb;
  const char* channel[4] = {"beauty.R", "beauty.G", "beauty.B", "beauty.A"};
  for (int c = 0; c < 4; ++c) {
    planes[c].resize(n);
    // Each plane is a float slice with an x stride of 4 bytes and a y stride of one 70-float row.
    fb.insert(channel[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), 4, 4 * 70));
  }
  in.setFrameBuffer(fb);
  // Both scanline bounds are inclusive, so rows 0 to 2, all three, are read.
  in.readPixels(0, 2);
  EXPECT_TRUE(std::isinf(planes[0][0]) && planes[0][0] > 0);
  // A negative zero keeps its sign bit through the save.
  EXPECT_TRUE(planes[1][0] == 0.0f && std::signbit(planes[1][0]));
  EXPECT_EQ(planes[3][0], 1.0f);
  for (size_t i = 1; i < n; ++i) {
    EXPECT_EQ(planes[0][i], 1.0f);
    EXPECT_EQ(planes[1][i], 0.5f);
    EXPECT_EQ(planes[2][i], -2.0f);
    EXPECT_EQ(planes[3][i], 65504.0f);  // alpha as read, not forced
  }
}

TEST_F(FrameTest, FormatRulesOfSaveAndConversion) {
  Frame hdr = frame_of(WGPUTextureFormat_RGBA16Float, 2, 2, std::vector<uint8_t>(8, 0));
  Frame bgra = frame_of(WGPUTextureFormat_BGRA8Unorm, 2, 2, {1, 2, 3, 4});
  Frame srgb = frame_of(WGPUTextureFormat_RGBA8UnormSrgb, 2, 2, {1, 2, 3, 4});
  struct Case {
    Result<void, FrameError> result;
    FrameError::Kind kind;
    const char* message;
  };
  // The RGBA16F frame needs .exr and the sRGB RGBA8 frame needs .png, and a wrong name is reported
  // as an extension error. The BGRA8 frame with a .png name is refused for its format.
  Case saves[] = {
      {save_frame(hdr, path("x.png")), FrameError::Kind::Value, "expected .exr extension for RGBA16F frame save, got .png"},
      {save_frame(srgb, path("x.exr")), FrameError::Kind::Value, "expected .png extension for RGBA8 frame save, got .exr"},
      {save_frame(bgra, path("x.png")), FrameError::Kind::Value, "unsupported texture format for save: Bgra8Unorm"},
  };
  for (const Case& c : saves) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, c.kind);
    EXPECT_EQ(c.result.error().message, c.message);
  }
  // Converting an RGBA16F frame is a Runtime error, while BGRA8 is a Value error.
  auto hdr_rgba = frame_rgba8(hdr);
  ASSERT_FALSE(hdr_rgba);
  EXPECT_EQ(hdr_rgba.error().kind, FrameError::Kind::Runtime);
  EXPECT_EQ(hdr_rgba.error().message, "to_numpy for RGBA16F frames is not implemented yet");
  auto bgra_rgba = frame_rgba8(bgra);
  ASSERT_FALSE(bgra_rgba);
  EXPECT_EQ(bgra_rgba.error().kind, FrameError::Kind::Value);
  EXPECT_EQ(bgra_rgba.error().message, "unsupported texture format for numpy conversion: Bgra8Unorm");
  EXPECT_TRUE(fs::is_empty(dir_));  // refusals touch no file
  EXPECT_EQ(frame_repr(hdr), "Frame(width=2, height=2, format=Rgba16Float)");
}

TEST_F(FrameTest, ReadbackFailureIsARuntimeErrorWithTheChain) {
  Frame f = frame_of(WGPUTextureFormat_RGBA8Unorm, 2, 2, {1, 2, 3, 4});
  f.width = 0;  // a record that breaks its invariant
  auto r = frame_rgba8(f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FrameError::Kind::Runtime);
  // The readback's own message follows the "readback failed: " prefix.
  EXPECT_EQ(r.error().message, "readback failed: readback size must be positive");
}
