// Reads the lookup textures back through a compute shader (they have no
// copy-source usage): textureLoad of every entry, and filtered samples at and
// beyond the edges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "colormap/builtin.hpp"
#include "colormap/colormap1d.hpp"
#include "colormap/lut_texture.hpp"
#include "core/gpu_context.hpp"

#include "../gpu/compute_readback.hpp"
#include "../util/scoped_env.hpp"

namespace cm = mervane::colormap;

namespace {

// Sample positions (u) after the 256 loads: beyond and at both edges, and a
// quarter of the way from the centre of entry 10 to that of entry 11.
constexpr float kSampleU[] = {-0.5f, 0.0f, 1.0f, 1.5f, 10.75f / 256.0f};
// kOutputs, which is 261, must equal the shader's 261u bound, and kSampleU must match SAMPLE_U in
// the shader text.
constexpr uint32_t kSamples = std::size(kSampleU);
constexpr uint32_t kOutputs = 256 + kSamples;

// Invocations 0 to 255 load one texel each with no filtering. Invocations 256 to 260 go through
// the sampler at mip level 0, with v = 0.5 at the centre of the single row. The guard leaves any
// invocation past 260 idle.
constexpr const char* kShader = R"(
@group(0) @binding(0) var lut: texture_2d<f32>;
@group(0) @binding(1) var lut_sampler: sampler;
@group(0) @binding(2) var<storage, read_write> out: array<vec4<f32>>;

const SAMPLE_U = array<f32, 5>(-0.5, 0.0, 1.0, 1.5, 10.75 / 256.0);

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  if (i < 256u) {
    out[i] = textureLoad(lut, vec2<i32>(i32(i), 0), 0);
  } else if (i < 261u) {
    out[i] = textureSampleLevel(lut, lut_sampler, vec2<f32>(SAMPLE_U[i - 256u], 0.5), 0.0);
  }
}
)";

// The texel values a shader sees: 256 loads then the filtered samples.
std::vector<std::array<float, 4>> shader_view(WGPUTextureView view, WGPUSampler sampler) {
  // Only the view (binding 0) and the sampler (binding 1) are passed as entries. The storage
  // buffer at binding 2 is not among them, and kOutputs gives the number of vec4 results.
  const mervane::GpuContext& ctx = mervane::gpu_context();
  std::vector<WGPUBindGroupEntry> entries(2);
  entries[0].binding = 0;
  entries[0].textureView = view;
  entries[1].binding = 1;
  entries[1].sampler = sampler;
  return mervane::gpu_test::run_compute_vec4(ctx.device.get(), ctx.queue.get(), kShader, entries, 2, kOutputs);
}

// The piecewise sRGB curve from a byte to linear light, which is what a shader reads from an sRGB
// texture.
double srgb_decode(int byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The byte whose decoded value is nearest to `v` (sRGB or plain unorm).
int nearest_byte(float v, bool srgb) {
  int best = 0;
  // Tries every byte against the value. Only a strictly smaller distance replaces best, so a tie
  // keeps the lower byte.
  for (int b = 1; b < 256; ++b) {
    const double d = srgb ? srgb_decode(b) : b / 255.0;
    const double dbest = srgb ? srgb_decode(best) : best / 255.0;
    if (std::fabs(d - v) < std::fabs(dbest - v)) best = b;
  }
  return best;
}

// Scoped presence or absence of QZ_FORCE_LUT_UNORM.
class ForceUnorm : public mervane::test::ScopedEnv {
 public:
  explicit ForceUnorm(const char* value) : ScopedEnv("QZ_FORCE_LUT_UNORM", value) {}
};

class LutTexture : public ::testing::Test {
 protected:
  // The overwrite flag 0 leaves an existing MERVANE_BACKENDS in place; only when it is unset does
  // the suite ask for vulkan.
  static void SetUpTestSuite() { setenv("MERVANE_BACKENDS", "vulkan", 0); }

  static cm::ColormapLut builtin(cm::BuiltinColormap c) {
    const mervane::GpuContext& ctx = mervane::gpu_context();
    // Uses the shared device's pipeline cache, queue and adapter; a creation error is shown
    // through the failed expectation.
    auto lut = cm::create_colormap_lut_texture(*ctx.cache, ctx.queue.get(), ctx.adapter.get(), c);
    EXPECT_TRUE(lut) << lut.error();
    return std::move(lut).value();
  }
};

// Every loaded entry decodes back to the expected byte; alpha is exact.
void expect_entries(const std::vector<std::array<float, 4>>& seen, const cm::RgbaTable& bytes, bool srgb,
                    const char* what) {
  for (int i = 0; i < 256; ++i) {
    for (int ch = 0; ch < 4; ++ch) {
      // On the sRGB path only the three colour channels are decoded through the sRGB curve, and
      // alpha is always compared as plain unorm.
      const int got = nearest_byte(seen[i][ch], srgb && ch < 3);
      ASSERT_EQ(got, bytes[i * 4 + ch]) << what << " entry " << i << " channel " << ch;
    }
  }
}

}  // namespace

TEST_F(LutTexture, SrgbPathHoldsTheRampBytesUnchanged) {
  // With the variable absent, each ramp is a 256 x 1 sRGB texture that allows only copy-in and
  // binding. Values read in the shader decode back to the ramp's own bytes.
  ForceUnorm absent(nullptr);
  for (auto c : {cm::BuiltinColormap::Viridis, cm::BuiltinColormap::Magma, cm::BuiltinColormap::Terrain}) {
    cm::ColormapLut lut = builtin(c);
    EXPECT_EQ(lut.format, WGPUTextureFormat_RGBA8UnormSrgb);
    EXPECT_EQ(lut.format_name, "Rgba8UnormSrgb");
    EXPECT_EQ(wgpuTextureGetWidth(lut.texture.get()), 256u);
    EXPECT_EQ(wgpuTextureGetHeight(lut.texture.get()), 1u);
    EXPECT_EQ(wgpuTextureGetUsage(lut.texture.get()), WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    expect_entries(shader_view(lut.view.get(), lut.sampler.get()), cm::colormap_rgba(c), true, cm::name_of(c));
  }
}

TEST_F(LutTexture, AnyValueOfTheVariableForcesTheLinearisedUnormPath) {
  // Even an empty value counts as set. Presence alone selects Rgba8Unorm, and the uploaded bytes
  // are the linearised table.
  for (const char* value : {"", "0", "1"}) {
    ForceUnorm set(value);
    cm::ColormapLut lut = builtin(cm::BuiltinColormap::Viridis);
    EXPECT_EQ(lut.format, WGPUTextureFormat_RGBA8Unorm) << "value '" << value << "'";
    EXPECT_EQ(lut.format_name, "Rgba8Unorm");
    const auto seen = shader_view(lut.view.get(), lut.sampler.get());
    const cm::RgbaTable linear = cm::srgb_table_to_linear(cm::colormap_rgba(cm::BuiltinColormap::Viridis));
    expect_entries(seen, linear, false, "viridis (linear)");
    // The first viridis entry reads as 15 and 23, its linear bytes, not the sRGB 68 and 84.
    EXPECT_EQ(nearest_byte(seen[0][0], false), 15);
    EXPECT_EQ(nearest_byte(seen[0][2], false), 23);
  }
}

TEST_F(LutTexture, SamplerClampsAtTheEdgesAndBlendsBetweenEntries) {
  // With the unorm path, each texel value is its stored byte divided by 255.
  ForceUnorm set("");
  cm::ColormapLut lut = builtin(cm::BuiltinColormap::Terrain);
  const auto seen = shader_view(lut.view.get(), lut.sampler.get());
  const auto& first = seen[0];
  const auto& last = seen[255];
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_NEAR(seen[256][ch], first[ch], 1e-6) << "u = -0.5";
    EXPECT_NEAR(seen[257][ch], first[ch], 1e-6) << "u = 0";
    EXPECT_NEAR(seen[258][ch], last[ch], 1e-6) << "u = 1";
    EXPECT_NEAR(seen[259][ch], last[ch], 1e-6) << "u = 1.5";
    // Positions at or beyond either end return the end texel, so sampling clamps to the edge. The
    // blend may differ from the 3:1 mean by up to two byte steps.
    EXPECT_NEAR(seen[260][ch], 0.75f * seen[10][ch] + 0.25f * seen[11][ch], 2.0 / 255) << "between 10 and 11";
  }
  // Entries 10 and 11 of the terrain ramp differ, so the blend is not a copy.
  EXPECT_NE(seen[10][2], seen[11][2]);
}

TEST_F(LutTexture, Colormap1DTableIsUploadedAsStoredBytes) {
  // A user table is uploaded as RGBA8Unorm with no sRGB conversion, so the shader reads the
  // table's bytes as stored.
  auto spec = cm::check_colormap1d({{0, "#000000"}, {0.5f, "#ff8800"}, {1, "#20c0ff"}}, {0, 1});
  ASSERT_TRUE(spec);
  const cm::RgbaTable table = cm::colormap1d_table(spec.value()).value();
  const mervane::GpuContext& ctx = mervane::gpu_context();
  auto lut = cm::create_colormap1d_lut_texture(*ctx.cache, ctx.queue.get(), table);
  ASSERT_TRUE(lut) << lut.error();
  EXPECT_EQ(wgpuTextureGetFormat(lut->texture.get()), WGPUTextureFormat_RGBA8Unorm);
  expect_entries(shader_view(lut->view.get(), lut->sampler.get()), table, false, "colormap1d");
}

TEST(Colormap1DLut, RefusesATableOfAnotherLengthBeforeTouchingTheDevice) {
  // 1020 bytes is one entry short of 256 x 4. The length check comes before any device call, so a
  // cache built on an empty Device and a null queue are enough.
  const std::vector<uint8_t> short_table(1020, 0);
  mervane::gpu::PipelineCache no_device{mervane::gpu::Device()};
  auto lut = cm::create_colormap1d_lut_texture(no_device, nullptr, short_table);
  ASSERT_FALSE(lut);
  EXPECT_EQ(lut.error(), "Invalid colormap data length: expected 1024 bytes, got 1020");
}
