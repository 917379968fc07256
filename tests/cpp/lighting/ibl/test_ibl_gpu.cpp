// The precompute passes, the cache round trip and the IBL object's GPU state
// on the process-wide device, read back through the cache downloads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../gi_verification/scratch_dir.hpp"
#include "../../gpu/gpu_fixture.hpp"
#include "core/readback.hpp"
#include "lighting/ibl/cache_file.hpp"
#include "lighting/ibl/environment.hpp"
#include "lighting/ibl/precompute.hpp"
#include "lighting/ibl/resources.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "util/log.hpp"

namespace mlog = mervane::log;
using namespace mervane;
using namespace mervane::ibl;

namespace {

// Decodes a byte payload as little-endian 16-bit halves, with byte 2i as the low byte and 2i+1 as
// the high one. For example, the pair {0x00, 0x3C} gives 0x3C00, which is 1.0. A trailing odd byte
// is dropped by the size / 2.
std::vector<float> halves(const std::vector<uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = half_to_float(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  return out;
}

// Builds a w by h RGB float image with every texel set to (r, g, b), giving 3 * w * h floats. For
// example, 32 x 16 gives 1536 floats.
std::vector<float> constant_image(uint32_t w, uint32_t h, float r, float g, float b) {
  std::vector<float> img;
  for (uint32_t i = 0; i < w * h; ++i) img.insert(img.end(), {r, g, b});
  return img;
}

// Each test gets its own log capture in lines_, kept as "target|message" strings, and its own
// scratch directory named after the test.
class IblGpu : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // GpuTest::SetUp skips the test when there is no device, and then neither the sink nor the
    // directory is set up.
    if (IsSkipped()) return;
    // Captured lines stay for the whole test, so counts in later steps include the messages of
    // earlier renderers in the same test.
    mlog::set_sink([this](mlog::Level, std::string_view target, std::string_view msg) {
      lines_.push_back(std::string(target) + "|" + std::string(msg));
    }, mlog::Level::Info);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = mervane::test::scratch_path(std::string("ibl-") + info->name());
    // Removing a directory left from an earlier run keeps the first build of a test a cache miss,
    // which the miss counts depend on.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    // The sink captures this, so it is cleared before the fixture, and lines_ with it, goes away.
    mlog::set_sink({});
    std::filesystem::remove_all(dir_);
  }

  // A Low renderer with small maps, so the passes stay quick on a software device.
  IblRenderer small_renderer(uint32_t mips = 3) {
    // Base 16 and overrides of 8 for irradiance, 16 for specular and 32 for the BRDF table. The
    // downloads in the tests use exactly these sizes and the mip count passed here, so changing
    // one means changing both.
    auto r = create_ibl_renderer(*ctx_->cache, IblQuality::Low);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    set_ibl_base_resolution(r.value(), 16);
    r->irradiance_size_override = 8;
    r->specular_size_override = 16;
    r->uniforms.max_mip_levels = mips;
    r->brdf_size_override = 32;
    return std::move(r).value();
  }

  // Matches the substring anywhere in a line, and each line adds at most one. So "IBL cache miss"
  // also counts the longer "IBL cache miss: building ..." lines.
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(prefix) != std::string::npos;
    return n;
  }

  std::vector<std::string> lines_;
  std::filesystem::path dir_;
};

TEST_F(IblGpu, ConstantEnvironmentGivesConstantIrradianceAndSpecularAtEveryLevel) {
  const float c[3] = {0.25f, 0.5f, 0.75f};
  IblRenderer r = small_renderer(3);
  // Same 32 x 16 environment in every test, small enough for a software device.
  const auto img = constant_image(32, 16, c[0], c[1], c[2]);
  ASSERT_TRUE(upload_environment(r, device(), queue(), img, 32, 16));
  ASSERT_TRUE(ensure_ibl_resources(r, device(), queue()));
  EXPECT_TRUE(r.resources_ready);
  EXPECT_TRUE(r.runtime_bind_group);

  // The sizes and level counts must match small_renderer(3): irradiance 8 with one level, specular
  // 16 with three levels.
  auto irr = download_cubemap(device(), queue(), r.irradiance_cube.get(), 8, 1);
  auto spec = download_cubemap(device(), queue(), r.specular_cube.get(), 16, 3);
  ASSERT_TRUE(irr && spec);
  ASSERT_EQ(spec->size(), cube_payload_bytes(16, 3));
  // Each texel is four halves (RGBA), so i steps by 4. RGB must match the constant within 1e-3 at
  // every level and face, and alpha must be exactly 1.
  for (const auto* payload : {&*irr, &*spec}) {
    const auto v = halves(*payload);
    for (size_t i = 0; i < v.size(); i += 4) {
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(v[i + k], c[k], 1e-3) << "texel " << i / 4 << " channel " << k;
      ASSERT_EQ(v[i + 3], 1.0f);
    }
  }
}

TEST_F(IblGpu, SpecularLevelZeroFollowsTheSkyAndBrightLightSaturates) {
  // Upper hemisphere 4.0 (beyond the stored range), lower hemisphere 0.
  std::vector<float> img;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) img.insert(img.end(), 3, y < 8 ? 4.0f : 0.0f);
  // A single specular level keeps the payload to six contiguous faces, so face offsets are simple
  // multiples.
  IblRenderer r = small_renderer(1);
  ASSERT_TRUE(upload_environment(r, device(), queue(), img, 32, 16));
  ASSERT_TRUE(ensure_ibl_resources(r, device(), queue()));
  auto spec = download_cubemap(device(), queue(), r.specular_cube.get(), 16, 1);
  auto irr = download_cubemap(device(), queue(), r.irradiance_cube.get(), 8, 1);
  ASSERT_TRUE(spec && irr);
  const auto s = halves(*spec);
  // One 16 x 16 RGBA face is 1024 floats, so +Y (face 2) starts at 2048 and -Y (face 3) at 3072.
  // Only the red channel of each texel is checked.
  const size_t face = 16 * 16 * 4;
  for (size_t i = 0; i < face; i += 4) {
    ASSERT_EQ(s[2 * face + i], 1.0f) << "+Y texel " << i / 4;
    ASSERT_EQ(s[3 * face + i], 0.0f) << "-Y texel " << i / 4;
  }
  const auto v = halves(*irr);
  const size_t irr_face = 8 * 8 * 4;
  // Irradiance faces are 8 x 8 x 4 = 256 floats, so its +Y face starts at 512. Its red channel
  // saturates to exactly 1 like the specular one.
  for (size_t i = 0; i < irr_face; i += 4) ASSERT_EQ(v[2 * irr_face + i], 1.0f) << "irradiance +Y texel " << i / 4;
}

TEST_F(IblGpu, BrdfTableStaysInRangeWithItsCornerValues) {
  IblRenderer r = small_renderer();
  // The BRDF pass needs no environment, unlike the cube passes.
  ASSERT_TRUE(generate_brdf_lut(r, device(), queue()));
  auto lut = download_brdf_lut(device(), queue(), r.brdf_lut.get(), 32);
  ASSERT_TRUE(lut);
  const auto v = halves(*lut);
  for (float x : v) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << x;
  // Row-major indexing, 32 texels wide with 4 channels, so at(31, 0, 0) reads float 124.
  auto at = [&](uint32_t x, uint32_t y, int ch) { return v[(y * 32 + x) * 4 + ch]; };
  // N.V near 1 and roughness near 0: A near 1, B near 0.
  EXPECT_GT(at(31, 0, 0), 0.95f);
  EXPECT_LT(at(31, 0, 1), 0.05f);
  // The unused channels are exactly zero, alpha included, unlike the cubes where alpha is 1.
  EXPECT_EQ(at(5, 5, 2), 0.0f);
  EXPECT_EQ(at(5, 5, 3), 0.0f);
}

TEST_F(IblGpu, ProgramsAreTheDeviceCachesOwnAndMadeOncePerDevice) {
  IblRenderer a = small_renderer();
  IblRenderer b = small_renderer();
  const IblPipelines& p = a.programs;
  const IblPipelines& q = b.programs;
  // Pointer equality shows both renderers got the same pipeline objects, not equal copies.
  for (auto [x, y] : {std::pair{p.equirect_pipeline.get(), q.equirect_pipeline.get()},
                      std::pair{p.irradiance_pipeline.get(), q.irradiance_pipeline.get()},
                      std::pair{p.specular_pipeline.get(), q.specular_pipeline.get()},
                      std::pair{p.brdf_pipeline.get(), q.brdf_pipeline.get()}}) {
    EXPECT_TRUE(x);
    EXPECT_EQ(x, y);
  }
  EXPECT_EQ(p.runtime_layout.get(), q.runtime_layout.get());
  EXPECT_EQ(p.env_sampler.get(), q.env_sampler.get());
  // What the context's cache hands out for the same key is the same object.
  auto sampler = ctx_->cache->sampler({.label = "ibl.env.sampler",
                                       .mag_filter = WGPUFilterMode_Linear,
                                       .min_filter = WGPUFilterMode_Linear,
                                       .mipmap_filter = WGPUMipmapFilterMode_Linear,
                                       .lod_max = 32.0f});
  ASSERT_TRUE(sampler);
  EXPECT_EQ(sampler->get(), p.env_sampler.get());

  // The first device's limits are copied so the second device differs only in being a separate
  // device with its own PipelineCache.
  WGPULimits limits = gpu::device_limits(device());
  auto second = gpu::request_device(ctx_->adapter.get(), {.label = "second-device", .limits = &limits});
  ASSERT_TRUE(second) << second.error().message;
  gpu::PipelineCache other(std::move(second).value());
  auto c = create_ibl_renderer(other, IblQuality::Low);
  ASSERT_TRUE(c) << c.error();
  // A separate cache on another device yields distinct objects.
  EXPECT_NE(c->programs.specular_pipeline.get(), p.specular_pipeline.get());
  EXPECT_NE(c->programs.runtime_layout.get(), p.runtime_layout.get());
}

TEST_F(IblGpu, PassesWithoutEnvironmentFailAndUploadChecksItsInput) {
  IblRenderer r = small_renderer();
  // Both passes are tried before any upload. Each must fail with the same message and leave its
  // cube unset.
  for (auto* pass : {&generate_irradiance_map, &generate_specular_map}) {
    auto st = (*pass)(r, device(), queue());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Environment cube not available");
  }
  EXPECT_FALSE(r.irradiance_cube || r.specular_cube);
  const std::vector<float> seven(7, 0.5f);
  // For 2 x 1, the valid lengths are 6 (RGB) or 8 (RGBA), so 7 floats fail the length check.
  auto bad_len = upload_environment(r, device(), queue(), seven, 2, 1);
  ASSERT_FALSE(bad_len);
  EXPECT_EQ(bad_len.error(), "HDR data length 7 does not match width*height*{3|4}");
  // A zero width would also fail the length check (0 is not 7). The expected message shows the
  // dimension check runs first.
  auto zero = upload_environment(r, device(), queue(), seven, 0, 1);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "HDR image dimensions must be positive");
  // Neither failed upload may leave a partly made environment cube behind.
  EXPECT_FALSE(r.environment_cube);
}

TEST_F(IblGpu, CacheStoresThenLoadsAndRebuildsAnUnusableFile) {
  const auto img = constant_image(8, 4, 0.2f, 0.4f, 0.6f);
  IblRenderer first = small_renderer();
  // The HDR path need not exist: the image comes from upload_environment, and the path only goes
  // into the cache configuration.
  ASSERT_TRUE(configure_ibl_cache(first, dir_.string(), "/no/such/sky.hdr"));
  ASSERT_TRUE(upload_environment(first, device(), queue(), img, 8, 4));
  ASSERT_TRUE(ensure_ibl_resources(first, device(), queue()));
  auto path = ibl_cache_file_path(first);
  ASSERT_TRUE(path);
  ASSERT_TRUE(std::filesystem::exists(*path));
  // The miss message names the irradiance cube by its size, 8 from small_renderer.
  EXPECT_EQ(count("IBL cache miss: building irradiance_8.cube"), 1u);
  EXPECT_EQ(count("Wrote IBL cache '" + *path + "'"), 1u);
  auto built = download_cubemap(device(), queue(), first.specular_cube.get(), 16, 3);

  IblRenderer second = small_renderer();
  ASSERT_TRUE(configure_ibl_cache(second, dir_.string(), "/no/such/sky.hdr"));
  ASSERT_TRUE(upload_environment(second, device(), queue(), img, 8, 4));
  ASSERT_TRUE(ensure_ibl_resources(second, device(), queue()));
  // The second renderer loads the file. The total miss count stays at 1, the first renderer's
  // miss, because lines_ keeps every line from this test.
  EXPECT_EQ(count("IBL cache hit: '" + *path + "'"), 1u);
  EXPECT_EQ(count("IBL cache miss"), 1u);
  EXPECT_TRUE(second.resources_ready && second.runtime_bind_group);
  // The file holds the texels the passes made.
  const CacheRead read = read_ibl_cache_file(*path, cache_expectation(second));
  ASSERT_EQ(read.kind, CacheRead::Kind::Hit) << read.message;
  ASSERT_TRUE(built);
  EXPECT_EQ(read.payloads->specular, *built);
  EXPECT_EQ(read.payloads->metadata.sha256, *second.cache->cache_key);

  // Cut inside the specular payload: a logged miss, rebuilt and overwritten.
  const auto full = std::filesystem::file_size(*path);
  // The file is cut by 100 bytes.
  std::filesystem::resize_file(*path, full - 100);
  IblRenderer third = small_renderer();
  ASSERT_TRUE(configure_ibl_cache(third, dir_.string(), "/no/such/sky.hdr"));
  ASSERT_TRUE(upload_environment(third, device(), queue(), img, 8, 4));
  ASSERT_TRUE(ensure_ibl_resources(third, device(), queue()));
  // A truncated file is reported with its reason, counted as a second miss and rebuilt. The
  // rewritten file has the full original size again.
  EXPECT_EQ(count("is not usable, rebuilding: Failed to read blob: unexpected end of file"), 1u);
  EXPECT_EQ(count("IBL cache miss"), 2u);
  EXPECT_EQ(std::filesystem::file_size(*path), full);
}

TEST_F(IblGpu, CacheDirectoryThatIsAFileOnlyLogsTheFailedStore) {
  std::filesystem::create_directories(dir_);
  const auto file = dir_ / "plain";
  std::ofstream(file) << "x";
  IblRenderer r = small_renderer();
  // Configuring a cache directory that is a regular file succeeds; only the later store fails.
  ASSERT_TRUE(configure_ibl_cache(r, file.string(), "sky.hdr"));
  ASSERT_TRUE(ensure_ibl_resources(r, device(), queue()));  // default environment, 16 x 8
  // Without an upload the default environment is used, so its width is recorded.
  EXPECT_EQ(r.cache->hdr_width, 16u);
  EXPECT_EQ(count("Failed to write IBL cache: Failed to create IBL cache '"), 1u);
  // A failed store is only logged; the resources are still ready.
  EXPECT_TRUE(r.resources_ready);
}

TEST_F(IblGpu, AutoQualityPicksLowOnACpuAdapterAndTheStateIsReused) {
  lighting::IBL ibl;
  ibl.path = "sky.hdr";
  auto img = std::make_shared<formats::HdrImage>();
  img->width = 16;
  img->height = 8;
  img->data = constant_image(16, 8, 0.5f, 0.5f, 0.5f);
  ibl.hdr_image = img;
  ibl.base_resolution = 32;
  // The adapter check comes after the IBL is filled in but before any GPU state is made.
  if (gpu::adapter_facts(ctx_->adapter.get()).type != WGPUAdapterType_CPU) GTEST_SKIP() << "not a CPU adapter";

  auto first = lighting::ensure_gpu_state(ibl, *ctx_->cache, queue());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(ibl.gpu_state->state->tier, IblQuality::Low);
  // Base 32 on Low gives irradiance 64, specular 128 with 5 mips and BRDF 512, the same row as
  // plan_ibl_build(5, Low) in the size tests.
  EXPECT_EQ((*first)->mip_count, 5u);
  EXPECT_EQ(count("selecting Low IBL quality tier"), 1u);
  EXPECT_EQ(count("IBL final sizes: base=32 irr=64 spec=128 (mips=5) brdf=512"), 1u);

  // A second call returns the same state object and logs no new sizes, because the state is kept
  // on the IBL.
  auto again = lighting::ensure_gpu_state(ibl, *ctx_->cache, queue());
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(count("IBL final sizes"), 1u);

  // Forgetting the state forces a rebuild, which logs the sizes a second time.
  ibl.forget_gpu_state();
  ASSERT_TRUE(lighting::ensure_gpu_state(ibl, *ctx_->cache, queue()));
  EXPECT_EQ(count("IBL final sizes"), 2u);

  // An IBL with no hdr_image fails before any GPU work.
  lighting::IBL empty;
  auto missing = lighting::ensure_gpu_state(empty, *ctx_->cache, queue());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "HDR image data missing for IBL resource upload");
}

TEST_F(IblGpu, ASecondObjectWithTheSameInputsLoadsTheCache) {
  auto img = std::make_shared<formats::HdrImage>();
  img->width = 16;
  img->height = 8;
  img->data = constant_image(16, 8, 0.3f, 0.3f, 0.3f);
  // Fixed Low quality with auto_quality off, so the tier does not depend on the adapter, and the
  // same image and path for every object. Only the cache directory differs.
  auto make = [&](std::string cache_dir) {
    lighting::IBL ibl;
    ibl.path = (dir_ / "sky.hdr").string();
    ibl.hdr_image = img;
    ibl.auto_quality = false;
    ibl.quality = IblQuality::Low;
    ibl.base_resolution = 32;
    ibl.cache_dir = std::move(cache_dir);
    return ibl;
  };
  // The objects are const, so what ensure_gpu_state records goes through gpu_state, which the last
  // check reads.
  const lighting::IBL first = make((dir_ / "cache").string());
  ASSERT_TRUE(lighting::ensure_gpu_state(first, *ctx_->cache, queue()));
  EXPECT_EQ(count("Wrote IBL cache"), 1u);
  const lighting::IBL second = make((dir_ / "cache").string());
  // The second object reads the first one's file: one hit, and the miss count stays 1. The loaded
  // state still has the 5 mips of Low at base 32.
  auto loaded = lighting::ensure_gpu_state(second, *ctx_->cache, queue());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(count("IBL cache hit"), 1u);
  EXPECT_EQ(count("IBL cache miss"), 1u);
  EXPECT_EQ((*loaded)->mip_count, 5u);

  // A regular file named plain makes plain/sub impossible to create as a directory.
  std::ofstream(dir_ / "plain") << "x";
  const lighting::IBL blocked = make((dir_ / "plain" / "sub").string());
  auto refused = lighting::ensure_gpu_state(blocked, *ctx_->cache, queue());
  ASSERT_FALSE(refused);
  // rfind(..., 0) == 0 checks that the error starts with this text.
  EXPECT_EQ(refused.error().rfind("Failed to configure IBL cache: Failed to create cache dir: Not a directory", 0), 0u)
      << refused.error();
  // A failed configuration leaves no GPU state on the object.
  EXPECT_FALSE(blocked.gpu_state->state);
}

}  // namespace
