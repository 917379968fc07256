// Texture read-back on the context device.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "../gpu/gpu_fixture.hpp"
#include "core/readback.hpp"

using namespace mervane;
using mervane::gpu_test::GpuTest;

// The result has no row padding: width × height × texel size bytes. With RGBA16Float at width 65,
// a row is 65 × 8 = 520 bytes, padded to 768 on the GPU, and three rows come back as 1560.
TEST_F(GpuTest, ReadbackReturnsTightRowsWhateverThePadding) {
  struct Case {
    WGPUTextureFormat format;
    uint32_t width, height;
    size_t bytes;
  };
  const Case cases[] = {
      {WGPUTextureFormat_RGBA8Unorm, 1, 1, 4},           // a 256-byte padded row for 4 bytes
      {WGPUTextureFormat_RGBA8Unorm, 64, 2, 512},        // a row of exactly 256 bytes
      {WGPUTextureFormat_RGBA16Float, 65, 3, 1560},      // 520-byte rows padded to 768
      {WGPUTextureFormat_RGBA8UnormSrgb, 67, 5, 67 * 5 * 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> texel(gpu::texel_size(c.format));
    // Each byte of the texel differs, so a swapped channel or a shifted row shows up as a
    // mismatch.
    for (size_t i = 0; i < texel.size(); ++i) texel[i] = static_cast<uint8_t>(17 + 3 * i);
    gpu::Texture t = filled(c.format, c.width, c.height, texel);
    auto bytes = read_texture_tight(device(), queue(), t.get(), c.width, c.height, c.format);
    ASSERT_TRUE(bytes) << bytes.error().chain();
    ASSERT_EQ(bytes->size(), c.bytes);
    // With every texel equal, byte i must equal texel byte i mod texel size; any padding left
    // between rows would break that period.
    for (size_t i = 0; i < bytes->size(); ++i) ASSERT_EQ((*bytes)[i], texel[i % texel.size()]) << i;
  }
}

TEST_F(GpuTest, ReadbackKeepsTheStoredChannelOrder) {
  // Pure red stored as BGRA comes back as blue, green, red, alpha bytes.
  gpu::Texture t = filled(WGPUTextureFormat_BGRA8Unorm, 3, 2, {0, 0, 255, 255});
  auto bytes = read_texture_tight(device(), queue(), t.get(), 3, 2, WGPUTextureFormat_BGRA8Unorm);
  ASSERT_TRUE(bytes) << bytes.error().chain();
  // Only the first texel is compared. Its bytes must be in stored order, not converted to RGBA.
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(GpuTest, ReadbackOfASmallerRectangleReadsTheTopLeft) {
  gpu::Texture t = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4);
  std::vector<uint8_t> data(4 * 4 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // The source rows are 16 bytes each: four texels of four bytes.
  ASSERT_TRUE(gpu::write_texture_2d(device(), queue(), t.get(), data.data(), data.size(), 16, 4, 4));
  auto bytes = read_texture_tight(device(), queue(), t.get(), 2, 2, WGPUTextureFormat_RGBA8Unorm);
  ASSERT_TRUE(bytes);
  std::vector<uint8_t> expected;
  // The top-left 2×2 block is the first 8 bytes of source rows 0 and 1, so values 0–7 then 16–23.
  for (int y = 0; y < 2; ++y)
    for (int b = 0; b < 8; ++b) expected.push_back(static_cast<uint8_t>(y * 16 + b));
  EXPECT_EQ(*bytes, expected);
}

// The checks run in a fixed order: size, then sample count, then format match, then supported
// format. The multisampled texture with width 0 and a mismatched format reports only the size.
TEST_F(GpuTest, ReadbackRefusalsInTheirOrder) {
  gpu::Texture srgb = texture(WGPUTextureFormat_RGBA8UnormSrgb, 4, 4);
  gpu::Texture f32 = texture(WGPUTextureFormat_RGBA32Float, 4, 4);
  gpu::Texture msaa = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4, 4);
  struct Case {
    WGPUTexture texture;
    uint32_t width;
    WGPUTextureFormat requested;
    const char* message;
  };
  const Case cases[] = {
      {msaa.get(), 0, WGPUTextureFormat_R8Uint, "readback size must be positive"},
      {msaa.get(), 4, WGPUTextureFormat_RGBA8Unorm, "readback requires single-sample texture (sample_count=1), got 4"},
      {srgb.get(), 4, WGPUTextureFormat_RGBA8Unorm,
       "texture format mismatch: texture=Rgba8UnormSrgb, requested=Rgba8Unorm"},
      {f32.get(), 4, WGPUTextureFormat_RGBA32Float,
       "read_texture_tight only supports RGBA8/BGRA8/RGBA16F formats, got Rgba32Float"},
  };
  for (const Case& c : cases) {
    auto r = read_texture_tight(device(), queue(), c.texture, c.width, 4, c.requested);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), c.message);
  }
  // A zero height is refused with the same message as a zero width.
  auto tall = read_texture_tight(device(), queue(), srgb.get(), 4, 0, WGPUTextureFormat_RGBA8UnormSrgb);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().chain(), "readback size must be positive");
}

TEST_F(GpuTest, ReadbackBeyondTheTextureIsAnErrorNotAnAbort) {
  gpu::Texture t = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4);
  uint64_t uncaptured = gpu::uncaptured_error_count();
  auto r = read_texture_tight(device(), queue(), t.get(), 8, 8, WGPUTextureFormat_RGBA8Unorm);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().chain().empty());
  // The failure comes back as an error value and does not add to the device's uncaptured-error
  // count.
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured);
  // The device still works afterwards.
  EXPECT_TRUE(read_texture_tight(device(), queue(), t.get(), 4, 4, WGPUTextureFormat_RGBA8Unorm));
}

TEST_F(GpuTest, HalfFloatReadbackWidensEveryTexel) {
  // (1.0, 0.5, -2.0, 65504.0) as little-endian halves.
  gpu::Texture t = filled(WGPUTextureFormat_RGBA16Float, 65, 2, {0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0, 0xFF, 0x7B});
  // Width 65 gives padded rows here too; each half widens to one float, four floats per texel.
  auto floats = read_hdr_texture(device(), queue(), t.get(), 65, 2);
  ASSERT_TRUE(floats) << floats.error();
  ASSERT_EQ(floats->size(), 65u * 2 * 4);
  for (size_t i = 0; i < floats->size(); i += 4) {
    EXPECT_EQ((*floats)[i], 1.0f);
    EXPECT_EQ((*floats)[i + 1], 0.5f);
    EXPECT_EQ((*floats)[i + 2], -2.0f);
    EXPECT_EQ((*floats)[i + 3], 65504.0f);
  }
}

// Covers zero, normals, the largest finite half, subnormals from 2^-24 up to just below 2^-14, a
// value near one third and both infinities, each of which must convert exactly.
TEST(HalfToFloat, ExactWidening) {
  struct Case {
    uint16_t half;
    float value;
  };
  const Case cases[] = {
      {0x0000, 0.0f},          {0x3C00, 1.0f},     {0xC000, -2.0f},         {0x7BFF, 65504.0f},
      {0x0001, 0x1p-24f},      {0x03FF, 1023 * 0x1p-24f},                   {0x0400, 0x1p-14f},
      {0x3555, 0.333251953125f}, {0xFC00, -INFINITY}, {0x7C00, INFINITY},
  };
  for (const Case& c : cases) EXPECT_EQ(half_to_float(c.half), c.value) << std::hex << c.half;
  EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
  // -0 compares equal to 0, so the sign is checked separately with signbit.
  EXPECT_EQ(half_to_float(0x8000), 0.0f);
  float nan = half_to_float(0x7D01);  // signalling NaN payload
  EXPECT_TRUE(std::isnan(nan));
  // The NaN must come back quiet, with the top mantissa bit of the float set.
  EXPECT_NE(std::bit_cast<uint32_t>(nan) & 0x00400000u, 0u);  // made quiet
}

// Rows are rounded up to a multiple of 256 bytes: 4 becomes 256, 256 stays 256, and 520 becomes
// 768.
TEST(ReadbackLayout, RowsArePaddedTo256Bytes) {
  EXPECT_EQ(padded_bytes_per_row(4), 256u);
  EXPECT_EQ(padded_bytes_per_row(256), 256u);
  EXPECT_EQ(padded_bytes_per_row(520), 768u);
}
