// GPU timing scopes with real timestamp queries, and without the feature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/gpu_timing.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "gpu/queue_write.hpp"
#include "wgpu.h"

namespace {

using namespace mervane;

// The result is (end − begin) ticks times the period in ns, over 1e6: 2,999,000 ticks at 1 ns is
// 2.999 ms, a million ticks at 40 ns is 40 ms, and equal ticks give 0.
TEST(GpuTiming, TicksBecomeMillisecondsWithThePeriod) {
  EXPECT_FLOAT_EQ(ticks_to_ms(1000, 3000000, 1.0), 2.999f);
  EXPECT_FLOAT_EQ(ticks_to_ms(0, 1000000, 40.0), 40.0f);
  EXPECT_FLOAT_EQ(ticks_to_ms(500, 500, 1.0), 0.0f);
}

// A device of its own, with or without the timestamp features.
class TimingDevice : public ::testing::Test {
 protected:
  // Builds a Vulkan device of its own, requesting only the features the test needs, and skips when
  // the adapter lacks them.
  void open(bool timestamps, bool pipeline_stats = false) {
    instance_ = gpu::create_instance(WGPUInstanceBackend_Vulkan);
    auto adapter = gpu::request_adapter(instance_.get(), WGPUPowerPreference_LowPower);
    if (!adapter) GTEST_SKIP() << "no Vulkan adapter";
    adapter_ = std::move(*adapter);
    std::vector<WGPUFeatureName> features;
    // want() adds a feature only if the adapter has it and reports whether it did.
    auto want = [&](int f) {
      auto feature = static_cast<WGPUFeatureName>(f);
      if (!gpu::adapter_has_feature(adapter_.get(), feature)) return false;
      features.push_back(feature);
      return true;
    };
    // Encoder timestamps need both features; && stops after the first missing one, so nothing more
    // is requested.
    if (timestamps && !(want(WGPUFeatureName_TimestampQuery) && want(WGPUNativeFeature_TimestampQueryInsideEncoders)))
      GTEST_SKIP() << "adapter without encoder timestamps";
    if (pipeline_stats && !want(WGPUNativeFeature_PipelineStatisticsQuery))
      GTEST_SKIP() << "adapter without pipeline statistics";
    auto device = gpu::request_device(adapter_.get(), {.label = "timing-test-device", .features = features});
    ASSERT_TRUE(device.ok()) << device.error().message;
    device_ = std::move(*device);
    queue_ = gpu::device_queue(device_.get());
    // A 128x128 render target, the attachment that work() clears.
    auto target = gpu::create_texture(device_.get(), {.label = "timing-test-target", .width = 128, .height = 128,
                                                      .format = WGPUTextureFormat_RGBA8Unorm,
                                                      .usage = WGPUTextureUsage_RenderAttachment});
    ASSERT_TRUE(target.ok()) << target.error().message;
    target_ = std::move(*target);
    auto view = gpu::create_view(target_.get(), "timing-test-view");
    ASSERT_TRUE(view.ok());
    view_ = std::move(*view);
  }

  // Returns nullptr when creation fails, which the tests' ASSERT_TRUE(m) then reports.
  std::unique_ptr<GpuTimingManager> manager(GpuTimingConfig config) {
    auto m = GpuTimingManager::create(device_.get(), queue_.get(), std::move(config));
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().display());
    return m.ok() ? std::move(m.value()) : nullptr;
  }

  gpu::CommandEncoder encoder() {
    auto e = gpu::create_command_encoder(device_.get(), "timing-test-encoder");
    EXPECT_TRUE(e.ok());
    return std::move(*e);
  }

  // Some real GPU work: a few clear passes.
  void work(WGPUCommandEncoder enc, int passes = 3) {
    // Each pass only clears, with red at 0, 0.1, 0.2 …, and ends with no draws, giving the
    // timestamps real GPU work to bracket.
    for (int i = 0; i < passes; ++i) {
      WGPURenderPassColorAttachment color{};
      color.view = view_.get();
      // A 2D view takes the undefined depth slice.
      color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      color.loadOp = WGPULoadOp_Clear;
      color.storeOp = WGPUStoreOp_Store;
      color.clearValue = {0.1 * i, 0.2, 0.3, 1.0};
      WGPURenderPassDescriptor desc{};
      desc.colorAttachmentCount = 1;
      desc.colorAttachments = &color;
      gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(enc, &desc));
      wgpuRenderPassEncoderEnd(pass.get());
    }
  }

  // Submits inside an error scope; a validation error fails the test.
  void submit(gpu::CommandEncoder enc) {
    // The scope wraps the submit, so validation errors from the encoded timing and marker commands
    // are caught here.
    gpu::ErrorScope scope(device_.get());
    auto s = gpu::submit(device_.get(), queue_.get(), std::move(enc));
    auto e = scope.finish();
    EXPECT_TRUE(s.ok()) << s.error().message;
    // gtest streams the message only when the check fails, so e->message is read only when e holds
    // an error.
    EXPECT_FALSE(e.has_value()) << e->message;
  }

  std::vector<TimingResult> read(GpuTimingManager& m) {
    // Read after submit; each call hands back the results for the finished scopes of the last
    // submitted frame.
    auto r = m.read_gpu_timings();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? std::move(r.value()) : std::vector<TimingResult>{};
  }

  gpu::Instance instance_;
  gpu::Adapter adapter_;
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::Texture target_;
  gpu::TextureView view_;
};

TEST_F(TimingDevice, SequentialScopesGiveOneResultEachInOrder) {
  open(true);
  auto m = manager({.enable_timestamps = true});
  ASSERT_TRUE(m && m->timestamps_enabled());
  EXPECT_GT(m->timestamp_period_ns(), 0.0);
  for (int frame = 0; frame < 2; ++frame) {  // the second frame starts from a clean slate
    gpu::CommandEncoder enc = encoder();
    const char* names[] = {"p5.ssao", "p5.ssgi", "p5.ssr"};
    for (const char* name : names) {
      // begin_scope returns the scope's index, which end_scope takes back.
      uint32_t s = m->begin_scope(enc.get(), name);
      work(enc.get());
      m->end_scope(enc.get(), s);
    }
    // The queries are resolved into the encoder before it is submitted.
    m->resolve_queries(enc.get());
    submit(std::move(enc));
    std::vector<TimingResult> results = read(*m);
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(results[i].name, names[i]);
      EXPECT_TRUE(results[i].timestamp_valid);
      EXPECT_FALSE(results[i].pipeline_stats.has_value());
      EXPECT_TRUE(std::isfinite(results[i].gpu_time_ms));
      EXPECT_GE(results[i].gpu_time_ms, 0.0f);
    }
  }
}

TEST_F(TimingDevice, NestedScopesPairTheirOwnBeginAndEnd) {
  open(true);
  // No debug markers: the unfinished scope would leave its group open and
  // the encoder could not be finished.
  auto m = manager({.enable_timestamps = true, .enable_debug_markers = false});
  ASSERT_TRUE(m);
  gpu::CommandEncoder enc = encoder();
  // inner begins and ends inside outer, so outer's interval encloses inner's.
  uint32_t outer = m->begin_scope(enc.get(), "outer");
  work(enc.get(), 4);
  uint32_t inner = m->begin_scope(enc.get(), "inner");
  work(enc.get(), 4);
  m->end_scope(enc.get(), inner);
  work(enc.get(), 4);
  m->end_scope(enc.get(), outer);
  uint32_t unfinished = m->begin_scope(enc.get(), "unfinished");
  (void)unfinished;
  m->resolve_queries(enc.get());
  submit(std::move(enc));
  std::vector<TimingResult> results = read(*m);
  // The scope never ended has no result; the others keep scope order.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].name, "outer");
  EXPECT_EQ(results[1].name, "inner");
  // Outer brackets inner plus 8 more passes, so its time is at least inner's.
  EXPECT_GE(results[0].gpu_time_ms, results[1].gpu_time_ms);
  EXPECT_GT(results[0].gpu_time_ms, 0.0f);  // real ticks around real work
}

TEST_F(TimingDevice, ScopesBeyondTheQueryCapacityGetNoTimestamps) {
  open(true);
  // 32 scopes per frame give a capacity of 64 queries, one begin and one end timestamp each.
  auto m = manager({.enable_timestamps = true, .max_queries_per_frame = 32});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->query_capacity(), 64u);
  gpu::CommandEncoder enc = encoder();
  // 33 scopes: the last one still gets index 32 but no query slots, so it yields no result.
  for (int i = 0; i < 33; ++i) {
    uint32_t s = m->begin_scope(enc.get(), "scope" + std::to_string(i));
    EXPECT_EQ(s, static_cast<uint32_t>(i));
    m->end_scope(enc.get(), s);
  }
  m->resolve_queries(enc.get());
  submit(std::move(enc));
  std::vector<TimingResult> results = read(*m);
  ASSERT_EQ(results.size(), 32u);
  EXPECT_EQ(results.back().name, "scope31");
}

// Both timestamp and pipeline statistics features are required here, or the test skips.
TEST_F(TimingDevice, PipelineStatisticsResourcesDoNotDisturbTheFrame) {
  open(true, true);
  auto m = manager({.enable_timestamps = true, .enable_pipeline_stats = true});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->pipeline_stats_enabled());
  gpu::CommandEncoder enc = encoder();
  uint32_t s = m->begin_scope(enc.get(), "frame");
  work(enc.get());
  m->end_scope(enc.get(), s);
  m->resolve_queries(enc.get());
  submit(std::move(enc));
  std::vector<TimingResult> results = read(*m);
  ASSERT_EQ(results.size(), 1u);
  // Even with statistics enabled, the result carries no statistics.
  EXPECT_FALSE(results[0].pipeline_stats.has_value());
}

TEST_F(TimingDevice, WithoutTheFeatureScopesOnlyMarkAndReadBackIsEmpty) {
  open(false);
  // The config asks for everything, but the device lacks the features, so both report off.
  auto m = manager({.enable_timestamps = true, .enable_pipeline_stats = true});
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->timestamps_enabled());
  EXPECT_FALSE(m->pipeline_stats_enabled());
  gpu::CommandEncoder enc = encoder();
  uint32_t a = m->begin_scope(enc.get(), "a");
  uint32_t b = m->begin_scope(enc.get(), "b");
  // Indices are still handed out in begin order without timestamps.
  EXPECT_EQ(b, a + 1);
  work(enc.get());
  m->end_scope(enc.get(), b);
  m->end_scope(enc.get(), a);
  m->end_scope(enc.get(), a);  // ending twice does not pop a group it never pushed
  m->resolve_queries(enc.get());
  submit(std::move(enc));
  EXPECT_TRUE(read(*m).empty());
  // The names were cleared: the next scope is index 0 again.
  gpu::CommandEncoder next = encoder();
  // Reading back reset the scope list, so numbering restarts.
  EXPECT_EQ(m->begin_scope(next.get(), "c"), 0u);
  m->end_scope(next.get(), 0);
  submit(std::move(next));
}

// The features are on the device, but the config turns timestamps off.
TEST_F(TimingDevice, TimestampsOffInTheSettingsAreNotUsed) {
  open(true);
  auto m = manager({.enable_timestamps = false, .enable_debug_markers = false});
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->timestamps_enabled());
  gpu::CommandEncoder enc = encoder();
  m->end_scope(enc.get(), m->begin_scope(enc.get(), "x"));
  m->resolve_queries(enc.get());
  submit(std::move(enc));
  EXPECT_TRUE(read(*m).empty());
}

}  // namespace
