/*
 * Gives each test the process-wide device, queue and pipeline cache from gpu_context(). SetUp has
 * to run first, because every accessor dereferences ctx_, which stays null when the test is
 * skipped. texture() creates through gpu::create_texture and records any failure as a failed
 * expectation. filled() builds on texture() to upload a uniform image.
 */
#pragma once
// A GoogleTest fixture on the process-wide GPU context (skipped, with the
// reason, where no adapter exists) and small texture helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"

namespace mervane::gpu_test {

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      ctx_ = &gpu_context();
    } catch (const GpuContextError& e) {
      // A skip here stops the test body from running, so no accessor is reached while ctx_ is
      // still null.
      GTEST_SKIP() << "no GPU adapter: " << e.what();
    }
  }

  WGPUDevice device() const { return ctx_->device.get(); }
  WGPUQueue queue() const { return ctx_->queue.get(); }
  gpu::PipelineCache& cache() const { return *ctx_->cache; }

  gpu::Texture texture(WGPUTextureFormat format, uint32_t w, uint32_t h, uint32_t samples = 1,
                       WGPUTextureUsage usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst) {
    // Any multisampled request gets render-attachment usage only, which replaces whatever usage
    // the caller asked for.
    if (samples > 1) usage = WGPUTextureUsage_RenderAttachment;
    auto t = gpu::create_texture(device(), {.label = "test-texture", .width = w, .height = h, .format = format,
                                            .usage = usage, .sample_count = samples});
    EXPECT_TRUE(t) << (t ? "" : t.error().message);
    // On failure an empty Texture is returned, so the test can carry on after the recorded
    // failure.
    return t ? std::move(t).value() : gpu::Texture();
  }

  // A texture whose texels are `texel` (texel_size bytes) everywhere.
  gpu::Texture filled(WGPUTextureFormat format, uint32_t w, uint32_t h, const std::vector<uint8_t>& texel) {
    gpu::Texture t = texture(format, w, h);
    std::vector<uint8_t> data;
    // Repeats the texel w*h times: a 2x2 texture with a 4-byte texel gives 16 bytes, in rows of
    // texel.size()*w = 8 bytes.
    for (uint32_t i = 0; i < w * h; ++i) data.insert(data.end(), texel.begin(), texel.end());
    auto ok = gpu::write_texture_2d(device(), queue(), t.get(), data.data(), data.size(),
                                    static_cast<uint32_t>(texel.size()) * w, w, h);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    return t;
  }

  // Points at the context returned by gpu_context(); the fixture does not own it.
  const GpuContext* ctx_ = nullptr;
};

}  // namespace mervane::gpu_test
