/*
 * Checks the name tables against fixed spellings: backend and adapter-type names, texture format
 * names with their texel sizes, and parsing a format name back to its value. The depth and
 * block-compressed formats listed report a texel size of zero, and parsing is case sensitive. A
 * scan over raw values checks that every named format round-trips.
 */
#include <gtest/gtest.h>

#include "gpu/names.hpp"

using namespace mervane::gpu;

TEST(GpuNames, BackEndsUseTheLayerSpelling) {
  struct Case {
    WGPUBackendType backend;
    const char* name;
  };
  // OpenGL and OpenGLES share "Gl", and Null and Undefined both give "Empty", so a backend name
  // does not always lead back to one backend.
  const Case cases[] = {{WGPUBackendType_Vulkan, "Vulkan"},   {WGPUBackendType_Metal, "Metal"},
                        {WGPUBackendType_D3D12, "Dx12"},      {WGPUBackendType_OpenGL, "Gl"},
                        {WGPUBackendType_OpenGLES, "Gl"},     {WGPUBackendType_WebGPU, "BrowserWebGpu"},
                        {WGPUBackendType_Null, "Empty"},      {WGPUBackendType_Undefined, "Empty"}};
  for (const Case& c : cases) EXPECT_STREQ(backend_name(c.backend), c.name);
}

TEST(GpuNames, DeviceTypesUseTheLayerSpelling) {
  EXPECT_STREQ(device_type_name(WGPUAdapterType_DiscreteGPU), "DiscreteGpu");
  EXPECT_STREQ(device_type_name(WGPUAdapterType_IntegratedGPU), "IntegratedGpu");
  EXPECT_STREQ(device_type_name(WGPUAdapterType_CPU), "Cpu");
  EXPECT_STREQ(device_type_name(WGPUAdapterType_Unknown), "Other");
  EXPECT_EQ(lower_ascii("DiscreteGpu"), "discretegpu");
}

TEST(GpuNames, FormatNamesAndTexelSizes) {
  struct Case {
    WGPUTextureFormat format;
    const char* name;
    uint32_t texel;
  };
  const Case cases[] = {
      {WGPUTextureFormat_RGBA8Unorm, "Rgba8Unorm", 4},
      {WGPUTextureFormat_RGBA8UnormSrgb, "Rgba8UnormSrgb", 4},
      {WGPUTextureFormat_BGRA8UnormSrgb, "Bgra8UnormSrgb", 4},
      {WGPUTextureFormat_RGBA16Float, "Rgba16Float", 8},
      {WGPUTextureFormat_RGBA32Float, "Rgba32Float", 16},
      {WGPUTextureFormat_RG11B10Ufloat, "Rg11b10Ufloat", 4},
      {WGPUTextureFormat_R8Unorm, "R8Unorm", 1},
      {WGPUTextureFormat_Depth32Float, "Depth32Float", 0},
      {WGPUTextureFormat_BC6HRGBUfloat, "Bc6hRgbUfloat", 0},
      {WGPUTextureFormat_ASTC10x6UnormSrgb, "Astc { block: B10x6, channel: UnormSrgb }", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texture_format_name(c.format), c.name);
    EXPECT_EQ(texel_size(c.format), c.texel) << c.name;
    EXPECT_EQ(texture_format_from_name(c.name), c.format) << c.name;
  }
  // An unlisted value prints as Unknown followed by its decimal value, here 0x7777 = 30583.
  EXPECT_EQ(texture_format_name(static_cast<WGPUTextureFormat>(0x7777)), "Unknown(30583)");
  // Only the exact spelling parses, so the lower-cased form is rejected.
  EXPECT_FALSE(texture_format_from_name("rgba8unorm").has_value());
}

TEST(GpuNames, EveryListedFormatRoundTripsThroughItsName) {
  // Scans raw values 1 to 127. Values without a name are skipped by their "Unknown(" prefix, and
  // every named one must parse back to itself.
  for (uint32_t raw = 1; raw < 0x80; ++raw) {
    auto f = static_cast<WGPUTextureFormat>(raw);
    std::string name = texture_format_name(f);
    if (name.rfind("Unknown(", 0) == 0) continue;
    EXPECT_EQ(texture_format_from_name(name), f) << name;
  }
}
