// The uploaded array is read through a compute shader (it has no copy-source
// usage): every texel of one layer and mip level, converted back to bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "../../gpu/compute_readback.hpp"
#include "../../gpu/gpu_fixture.hpp"
#include "../../util/capture_log.hpp"
#include "../../util/scoped_env.hpp"
#include "../../gi_verification/scratch_dir.hpp"
#include "../../util/image_fixtures.hpp"
#include "material_fixtures.hpp"
#include "gpu/queue_write.hpp"
#include "terrain/material_set/material_layers.hpp"

namespace {

using namespace mervane;
using namespace mervane::render;
using namespace mervane::test;

// Each invocation reads one texel: i maps to x = i % width and y = i / width. For width 100 and i
// = 250 that is (50, 2). Invocations past the texel count in the last group of 64 return early.
constexpr const char* kShader = R"(
struct Params { layer: u32, level: u32, width: u32, height: u32 }
@group(0) @binding(0) var materials: texture_2d_array<f32>;
@group(0) @binding(1) var<uniform> params: Params;
@group(0) @binding(2) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  if (i >= params.width * params.height) { return; }
  let xy = vec2<i32>(i32(i % params.width), i32(i / params.width));
  out[i] = textureLoad(materials, xy, i32(params.layer), i32(params.level));
}
)";

// Encodes a linear value back to sRGB, undoing the decode that sampling an sRGB texture applies.
// For example, 0.5 becomes 1.055 * 0.5^(1/2.4) - 0.055 ≈ 0.7354, which times 255 rounds to 188.
uint8_t srgb_byte(float linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(double(linear), 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

class MaterialUpload : public gpu_test::GpuTest {
 protected:
  // The stored bytes of one layer and level, as a shader reads them.
  std::vector<uint8_t> texels(const MaterialTextures& t, uint32_t layer, uint32_t level, uint32_t w, uint32_t h) {
    // These are four u32 values, 16 bytes, in the field order of the shader's Params struct.
    const uint32_t params[4] = {layer, level, w, h};
    auto uniform = gpu::create_buffer(device(), "test-params", 16, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    gpu::write_buffer(queue(), uniform->get(), 0, params, sizeof params);
    std::vector<WGPUBindGroupEntry> entries(2);
    entries[0].binding = 0;
    entries[0].textureView = t.view.get();
    entries[1].binding = 1;
    entries[1].buffer = uniform->get();
    entries[1].size = 16;
    // Runs one invocation per texel and returns w * h vec4 values.
    const auto values = gpu_test::run_compute_vec4(device(), queue(), kShader, entries, 2, w * h);
    std::vector<uint8_t> bytes;
    // Alpha is scaled straight to a byte, because sRGB encoding applies only to the colour
    // channels.
    for (const auto& v : values)
      bytes.insert(bytes.end(), {srgb_byte(v[0]), srgb_byte(v[1]), srgb_byte(v[2]),
                                 static_cast<uint8_t>(std::lround(v[3] * 255.0f))});
    return bytes;
  }
};

// A 100-pixel row is 400 bytes, which is not a multiple of WebGPU's 256-byte copy row alignment,
// so each row has to be padded on upload.
TEST_F(MaterialUpload, EveryLayerAndLevelHoldsItsTexelsWithPaddedRows) {
  ScratchDir dir;
  write_pattern_png(dir.file("small.png"), 100, 60);  // rows of 400 bytes
  MaterialSet set = material_set_of({dir.file("small.png"), std::nullopt, image_fixture("baseline.jpg")});
  const uint64_t errors_before = gpu::uncaptured_error_count();
  auto uploaded = set.gpu_cache->get(cache(), queue(), set);
  ASSERT_TRUE(uploaded) << uploaded.error().display();
  const MaterialTextures& t = **uploaded;
  EXPECT_EQ(wgpuTextureGetWidth(t.texture.get()), 100u);
  EXPECT_EQ(wgpuTextureGetHeight(t.texture.get()), 60u);
  EXPECT_EQ(wgpuTextureGetDepthOrArrayLayers(t.texture.get()), 3u);
  // 7 levels is floor(log2(100)) + 1, halving 100 wide down to 1.
  EXPECT_EQ(wgpuTextureGetMipLevelCount(t.texture.get()), 7u);
  EXPECT_EQ(wgpuTextureGetFormat(t.texture.get()), WGPUTextureFormat_RGBA8UnormSrgb);
  EXPECT_EQ(t.layer_count, 3u);
  // With three layers the heights are spread evenly as 0, 0.5 and 1; the unused fourth slot stays
  // 0.
  EXPECT_EQ(t.layer_heights, (std::array<float, 4>{0.0f, 0.5f, 1.0f, 0.0f}));

  const MaterialLayers layers = load_material_layers(set);
  for (uint32_t layer = 0; layer < 3; ++layer)
    for_each_material_level(layers, layer, [&](uint32_t level, const Rgba8Image& expected) {
      // Only the first, a middle and the last of the seven levels are read back.
      if (level != 0 && level != 3 && level != 6) return;
      SCOPED_TRACE("layer " + std::to_string(layer) + " level " + std::to_string(level));
      EXPECT_EQ(texels(t, layer, level, expected.width, expected.height), expected.pixels);
    });
  // No WebGPU error went uncaptured during the upload or the readbacks.
  EXPECT_EQ(gpu::uncaptured_error_count(), errors_before) << gpu::last_uncaptured_error();
}

// The material folder points at an empty scratch directory, so all four texture files are missing.
TEST_F(MaterialUpload, ASetUploadsOnceAndIsSilentAfterwards) {
  ScratchDir dir;
  ScopedEnv env("MERVANE_MATERIAL_DIR", dir.path().c_str());
  auto set = terrain_default_material_set();
  std::shared_ptr<const MaterialTextures> first;
  {
    CaptureLog log;
    auto uploaded = set->gpu_cache->get(cache(), queue(), *set);
    ASSERT_TRUE(uploaded) << uploaded.error().display();
    first = *uploaded;
    // There is one warning per missing file.
    EXPECT_EQ(log.messages(log::Level::Warn).size(), 4u);
  }
  EXPECT_EQ(wgpuTextureGetMipLevelCount(first->texture.get()), 10u);
  // The 1x1 last level matches the rock base colour times 255: 0.28, 0.26 and 0.24 give 71.4, 66.3
  // and 61.2.
  EXPECT_EQ(texels(*first, 0, 9, 1, 1), (std::vector<uint8_t>{71, 66, 61, 255}));

  // Files appearing later are not read: the set keeps its textures.
  write_pattern_png(dir.file("rock_albedo.png"), 16, 16);
  // The second get must return the same cached object without logging anything, and peek must see
  // it too.
  CaptureLog log;
  auto again = set->gpu_cache->get(cache(), queue(), *set);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first.get());
  EXPECT_TRUE(log.records.empty());
  EXPECT_EQ(set->gpu_cache->peek().get(), first.get());
}

// Colour bytes: 1.2 clamps to 255, 0.5 * 255 = 127.5 rounds to 128, and -1 clamps to 0. Both
// texels read back hold the layer's base colour.
TEST_F(MaterialUpload, OneLayerIsStillAnArrayView) {
  auto set = custom_material_set({1.2f, 0.5f, -1.0f}, 0.0f, 0.5f);
  auto uploaded = set->gpu_cache->get(cache(), queue(), *set);
  ASSERT_TRUE(uploaded) << uploaded.error().display();
  EXPECT_EQ((*uploaded)->layer_count, 1u);
  // Binding to a texture_2d_array in the shader only works with a 2-D-array view.
  EXPECT_EQ(texels(**uploaded, 0, 0, 2, 1), (std::vector<uint8_t>{255, 128, 0, 255, 255, 128, 0, 255}));
}

}  // namespace
