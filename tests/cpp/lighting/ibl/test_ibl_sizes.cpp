// Size rules of the image-based lighting that need no GPU: tiers, the build
// plan under the 64 MiB cap, fitting to the texture limit, half floats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/readback.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "util/half.hpp"

using namespace mervane;
using namespace mervane::ibl;
using lighting::BuildPlan;

namespace {

// With automatic quality, the adapter type decides: CPU and integrated adapters give Low, discrete
// gives High. With an unknown type, the adapter name decides, as the rows show. Without automatic
// quality, the requested Ultra is returned even on a CPU adapter.
TEST(IblTier, FollowsTheAdapterOnlyWithAutomaticQuality) {
  struct Case {
    bool automatic;
    WGPUAdapterType type;
    const char* name;
    IblQuality want;
  } cases[] = {
      {true, WGPUAdapterType_CPU, "llvmpipe (LLVM 15.0.6, 256 bits)", IblQuality::Low},
      {true, WGPUAdapterType_IntegratedGPU, "Radeon 780M", IblQuality::Low},
      {true, WGPUAdapterType_DiscreteGPU, "Intel(R) UHD Graphics 620", IblQuality::High},
      {true, WGPUAdapterType_Unknown, "Intel(R) UHD Graphics 620", IblQuality::Low},
      {true, WGPUAdapterType_Unknown, "AMD Radeon(TM) Graphics", IblQuality::Low},
      {true, WGPUAdapterType_Unknown, "Apple M2 Pro", IblQuality::Low},
      {true, WGPUAdapterType_Unknown, "Apple M3", IblQuality::High},
      {false, WGPUAdapterType_CPU, "llvmpipe", IblQuality::Ultra},
  };
  // The requested tier is always Ultra, so any other result comes from the adapter.
  for (const Case& c : cases)
    EXPECT_EQ(lighting::select_tier(c.automatic, IblQuality::Ultra, c.type, c.name), c.want) << c.name;
  // No built-in tier reaches the 384 MiB threshold.
  EXPECT_EQ(lighting::tier_estimate(IblQuality::Ultra), 72350720u);
}

// Each row gives the requested base and tier and the expected {base, irradiance, specular, mips,
// brdf}. Base 5 rises to 32, 4096 falls to 1024, and the largest uint32 gives 1023.
TEST(IblBuildPlan, FitsUnderTheCapLoweringSizesBeforeMips) {
  struct Case {
    uint32_t base;
    IblQuality tier;
    BuildPlan want;
  } cases[] = {
      {256, IblQuality::Medium, {256, 128, 256, 6, 512}},
      {512, IblQuality::High, {512, 256, 512, 7, 512}},
      {5, IblQuality::Low, {32, 64, 128, 5, 512}},
      {4096, IblQuality::Medium, {1024, 128, 256, 6, 512}},
      {4294967295u, IblQuality::Medium, {1023, 128, 256, 6, 512}},
      // Ultra keeps four of its eight specular levels once every other size is at its floor.
      {1024, IblQuality::Ultra, {32, 32, 1024, 4, 64}},
  };
  for (const Case& c : cases) {
    // Every plan, including the lowered Ultra one, must fit within the 64 MiB cap of 67108864
    // bytes.
    const BuildPlan p = lighting::plan_ibl_build(c.base, c.tier);
    EXPECT_EQ(std::tie(p.base, p.irradiance, p.specular, p.mips, p.brdf),
              std::tie(c.want.base, c.want.irradiance, c.want.specular, c.want.mips, c.want.brdf))
        << c.base << " " << int(c.tier);
    EXPECT_LE(p.bytes(), 67108864u);
  }
  // Exact byte counts of two plans that need no lowering.
  EXPECT_EQ(lighting::plan_ibl_build(256, IblQuality::Medium).bytes(), 10222592u);
  EXPECT_EQ(lighting::plan_ibl_build(512, IblQuality::High).bytes(), 34601984u);
}

// The aspect ratio is kept and fractions are dropped. 5000 x 10 at limit 4096 scales the height to
// 8.19, giving 8. 16385 x 8192 at 16384 gives 8191.5, giving 8191. 100000 x 1 keeps a height of 1
// rather than 0. An image within the limit is unchanged.
TEST(IblEnvironment, FitsToTheTextureLimit) {
  struct Case {
    uint32_t w, h, limit, fw, fh;
  } cases[] = {
      {8192, 4096, 4096, 4096, 2048},
      {5000, 10, 4096, 4096, 8},
      {16385, 8192, 16384, 16384, 8191},
      {100000, 1, 4096, 4096, 1},
      {64, 32, 4096, 64, 32},
  };
  for (const Case& c : cases) {
    const FittedSize f = fit_to_limit(c.w, c.h, c.limit);
    EXPECT_EQ(f.width, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.fh) << c.w << "x" << c.h;
  }
}

TEST(IblEnvironment, ResamplesRowsAndTheDefaultGradient) {
  const std::vector<float> src = {0, 1, 2, 3, 4, 5, 6, 7};  // 4 x 2, one channel
  // Halving 4 x 2 to 2 x 1 takes row 0, columns 0 and 2, giving {0, 2}.
  EXPECT_EQ(resample_nearest(src, 4, 2, 2, 1, 1), (std::vector<float>{0, 2}));
  uint32_t pitch = 0;
  // A row of 1000 texels at 8 bytes is 8000 bytes, padded up to the next multiple of 256, which is
  // 8192. The padding bytes are zero and the next row starts at 8192.
  auto padded = pad_texture_rows(std::vector<uint8_t>(1000 * 8 * 2, 7), 1000, 2, pitch);
  EXPECT_EQ(pitch, 8192u);
  EXPECT_EQ(padded.size(), 8192u * 2);
  EXPECT_EQ(padded[8000], 0);
  EXPECT_EQ(padded[8192], 7);
  // 32 texels x 8 bytes is already 256 bytes, so no padding is added.
  pad_texture_rows(std::vector<uint8_t>(32 * 8), 32, 1, pitch);
  EXPECT_EQ(pitch, 256u);

  const DefaultEnvironment env = default_environment();
  // The default environment is 16 x 8 RGB. Its first texel is (0.1, 0.6, 0.3) and its last is
  // (1.0, 0.1, 1.0).
  ASSERT_EQ(env.data.size(), 16u * 8 * 3);
  EXPECT_NEAR(env.data[0], 0.1f, 1e-6);
  EXPECT_NEAR(env.data[1], 0.6f, 1e-6);
  EXPECT_NEAR(env.data[2], 0.3f, 1e-6);
  EXPECT_NEAR(env.data[env.data.size() - 3], 1.0f, 1e-6);
  EXPECT_NEAR(env.data[env.data.size() - 2], 0.1f, 1e-6);
  EXPECT_NEAR(env.data[env.data.size() - 1], 1.0f, 1e-6);
}

TEST(HalfFloat, RoundsToNearestEvenAndClampsFiniteOverflow) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    uint16_t out;
  } cases[] = {
      {1.0f, 0x3C00},      {-2.0f, 0xC000},         {65504.0f, 0x7BFF},  {65519.0f, 0x7BFF},
      {70000.0f, 0x7BFF},  {-1e30f, 0xFBFF},        {inf, 0x7C00},       {-inf, 0xFC00},
      {std::nanf(""), 0},  {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0},  {4.4703484e-8f, 0x0001},
      {-0.0f, 0x8000},     {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02}, {6.1035156e-5f, 0x0400},
  };
  for (const Case& c : cases) EXPECT_EQ(float_to_half(c.in), c.out) << c.in;
  // Every finite half comes back unchanged.
  for (uint32_t h = 0; h < 0x7C00; ++h) {
    for (uint16_t sign : {0, 0x8000}) {
      const uint16_t v = static_cast<uint16_t>(h | sign);
      ASSERT_EQ(float_to_half(half_to_float(v)), v) << std::hex << v;
    }
  }
}

TEST(IblRendererSettings, SettersFollowTheQualityTables) {
  IblRenderer r;
  r.quality = IblQuality::Medium;
  r.cache = IblCacheConfig{"d", "p", "key", 1, 1};
  // On Medium, a base of 8 rises to 16, and changing the base clears the cache key.
  set_ibl_base_resolution(r, 8);
  EXPECT_EQ(r.base_resolution, 16u);
  EXPECT_FALSE(r.cache->cache_key);
  set_ibl_base_resolution(r, 300);
  // 300 is kept as given, not rounded to a power of two.
  EXPECT_EQ(r.uniforms.env_size, 300u);
  r.cache->cache_key = "key";
  // Switching to Ultra sets base 1024 and 8 mips and clears the key. Applying the tier the
  // renderer already has leaves the key in place.
  apply_ibl_quality(r, IblQuality::Ultra);
  EXPECT_EQ(r.base_resolution, 1024u);
  EXPECT_EQ(r.uniforms.max_mip_levels, 8u);
  EXPECT_FALSE(r.cache->cache_key);
  r.cache->cache_key = "key";
  apply_ibl_quality(r, IblQuality::Ultra);
  EXPECT_TRUE(r.cache->cache_key);
  r.uniforms.max_mip_levels = 3;
  r.quality = IblQuality::High;
  EXPECT_EQ(r.specular_mips(), 3u);
  // A mip count of 0 still gives one specular level.
  r.uniforms.max_mip_levels = 0;
  EXPECT_EQ(r.specular_mips(), 1u);
  // A BRDF override of 8 rises to 16.
  r.brdf_size_override = 8;
  EXPECT_EQ(r.brdf_size(), 16u);
}

}  // namespace
