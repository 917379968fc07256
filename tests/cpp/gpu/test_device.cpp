// The GPU layer on the context device: error scopes, creation helpers and
// the format capability table.
#include <gtest/gtest.h>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/format_caps.hpp"
#include "gpu_fixture.hpp"

using namespace mervane;
using mervane::gpu_test::GpuTest;

// A texture 70000 texels wide is created inside an ErrorScope. finish() must return its validation
// error, with the label and the width in the message. The uncaptured counter must not move, so a
// scoped error never also reaches the uncaptured handler.
TEST_F(GpuTest, ErrorScopeTurnsAValidationErrorIntoTheOperationsError) {
  uint64_t uncaptured = gpu::uncaptured_error_count();
  WGPUTextureDescriptor desc{};
  desc.label = gpu::sv("too-wide");
  desc.size = {70000, 4, 1};
  desc.format = WGPUTextureFormat_RGBA8Unorm;
  desc.usage = WGPUTextureUsage_CopySrc;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  desc.dimension = WGPUTextureDimension_2D;
  gpu::ErrorScope scope(device());
  // The raw wgpu call is used because gpu::create_texture refuses oversized sizes itself (see the
  // limits test), so here the error has to come from the device.
  gpu::Texture t(wgpuDeviceCreateTexture(device(), &desc));
  auto error = scope.finish();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("too-wide"), std::string::npos) << error->message;
  EXPECT_NE(error->message.find("70000"), std::string::npos) << error->message;
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured);
}

TEST_F(GpuTest, ErrorScopeWithoutErrorsReportsNone) {
  gpu::ErrorScope scope(device());
  gpu::Texture t = texture(WGPUTextureFormat_RGBA8Unorm, 4, 4);
  EXPECT_FALSE(scope.finish().has_value());
  EXPECT_FALSE(scope.finish().has_value());  // a second finish pops nothing
}

// An invalid buffer created with no scope open raises uncaptured_error_count by exactly one.
// last_uncaptured_error() keeps its message, which names the label, and the test goes on using the
// same device.
TEST_F(GpuTest, ErrorOutsideAScopeIsCountedNotFatal) {
  uint64_t before = gpu::uncaptured_error_count();
  WGPUBufferDescriptor desc{};
  desc.label = gpu::sv("bad-usage");
  desc.size = 16;
  desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite;  // never allowed together
  gpu::Buffer b(wgpuDeviceCreateBuffer(device(), &desc));
  EXPECT_EQ(gpu::uncaptured_error_count(), before + 1);
  EXPECT_NE(gpu::last_uncaptured_error().find("bad-usage"), std::string::npos);
}

// A separate device requested with error_print_prefix writes each uncaptured error to stderr. The
// output is the prefix, the error kind and a colon, then the message. The stderr capture spans
// only the failing creation.
TEST_F(GpuTest, DeviceWithAPrintPrefixPrintsItsUncapturedErrors) {
  gpu::Instance instance = gpu::create_instance(backends_from_environment());
  auto adapter = gpu::request_adapter(instance.get(), WGPUPowerPreference_Undefined);
  ASSERT_TRUE(adapter);
  auto device = gpu::request_device(adapter->get(), {.label = "printing", .error_print_prefix = "[test] "});
  ASSERT_TRUE(device);
  WGPUBufferDescriptor desc{};
  desc.label = gpu::sv("bad-usage");
  desc.size = 16;
  desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite;
  testing::internal::CaptureStderr();
  gpu::Buffer b(wgpuDeviceCreateBuffer(device->get(), &desc));
  std::string printed = testing::internal::GetCapturedStderr();
  // rfind with position 0 returns 0 only when the output starts with the prefix.
  EXPECT_EQ(printed.rfind("[test] validation: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("bad-usage"), std::string::npos) << printed;
}

// The creation helpers check sizes against device_limits and return an error naming the label and
// the size. A width of limit + 1, a zero width and a buffer of maxBufferSize + 1 bytes are each
// refused with the exact texts below.
TEST_F(GpuTest, CreationHelpersRefuseSizesBeyondTheLimitsByName) {
  uint32_t limit = gpu::device_limits(device()).maxTextureDimension2D;
  auto t = gpu::create_texture(device(), {.label = "scene-color", .width = limit + 1, .height = 4,
                                          .usage = WGPUTextureUsage_CopySrc});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "texture \"scene-color\" " + std::to_string(limit + 1) +
                                   "x4 exceeds the device limit " + std::to_string(limit));
  auto zero = gpu::create_texture(device(), {.label = "z", .width = 0, .height = 4});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "texture \"z\" 0x4 has a zero size");

  uint64_t max_buffer = gpu::device_limits(device()).maxBufferSize;
  auto big = gpu::create_buffer(device(), "huge", max_buffer + 1, WGPUBufferUsage_CopyDst);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "buffer \"huge\" of " + std::to_string(max_buffer + 1) +
                                     " bytes exceeds the device limit " + std::to_string(max_buffer));
}

// Invalid WGSL makes the helper fail with a message that starts with the label in quotes; the rest
// of the text is not checked.
TEST_F(GpuTest, ShaderErrorsComeBackWithTheLabel) {
  auto m = gpu::create_shader_module(device(), "broken.shader", "fn main( {");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message.rfind("failed to create shader module \"broken.shader\": ", 0), 0u)
      << m.error().message;
}

// The context device must offer at least 8 storage buffers per stage, and the same 2-D texture
// limit as its adapter.
TEST_F(GpuTest, ContextDeviceHasAtLeastEightStorageBuffersPerStage) {
  WGPULimits limits = gpu::device_limits(device());
  EXPECT_GE(limits.maxStorageBuffersPerShaderStage, 8u);
  EXPECT_EQ(limits.maxTextureDimension2D, gpu::adapter_limits(ctx_->adapter.get()).maxTextureDimension2D);
}

// format_caps reports what the adapter allows for a format: its sample counts, use as a render
// attachment, and filterability.
TEST_F(GpuTest, FormatCapabilitiesComeFromTheDriver) {
  gpu::FormatCaps rgba = gpu::format_caps(ctx_->adapter.get(), WGPUTextureFormat_RGBA8UnormSrgb);
  EXPECT_TRUE(rgba.supports_samples(1));
  EXPECT_TRUE(rgba.supports_samples(4));  // WebGPU guarantees 4 for this format
  EXPECT_TRUE(rgba.render_attachment);
  EXPECT_TRUE(rgba.filterable);
  // WebGPU only knows sample counts 1 and 4, so 3 is never reported.
  EXPECT_FALSE(rgba.supports_samples(3));
  // What the driver accepts matches what a 4-sample render target of the
  // context device accepts.
  gpu::Texture four = texture(WGPUTextureFormat_RGBA8UnormSrgb, 4, 4, 4);
  // texture() switches a 4-sample request to render-attachment usage, so this creation checks that
  // the reported 4-sample support is really accepted.
  EXPECT_TRUE(four);

  gpu::FormatCaps uint_caps = gpu::format_caps(ctx_->adapter.get(), WGPUTextureFormat_R32Uint);
  EXPECT_FALSE(uint_caps.filterable);
  gpu::FormatCaps compressed = gpu::format_caps(ctx_->adapter.get(), WGPUTextureFormat_BC1RGBAUnorm);
  // Block-compressed formats cannot be render attachments, so only single sampling is expected.
  EXPECT_FALSE(compressed.render_attachment);
  EXPECT_EQ(compressed.sample_counts, 1u);

  // Float32Filterable is an optional feature, and RGBA32Float filterability must follow it
  // exactly, whether the adapter has the feature or not.
  bool f32_filterable = gpu::adapter_has_feature(ctx_->adapter.get(), WGPUFeatureName_Float32Filterable);
  EXPECT_EQ(gpu::format_caps(ctx_->adapter.get(), WGPUTextureFormat_RGBA32Float).filterable, f32_filterable);
}

// backend_name gives "Empty" for the Null and Undefined backends (see the names tests), so a real
// driver must report some other backend.
TEST_F(GpuTest, AdapterFactsNameTheDriver) {
  gpu::AdapterFacts facts = gpu::adapter_facts(ctx_->adapter.get());
  EXPECT_FALSE(facts.name.empty());
  EXPECT_STRNE(gpu::backend_name(facts.backend), "Empty");
}

// map_buffer returns its result as a MapOutcome value whose kind is Mapped or Failed, so a refused
// mapping is something to inspect, and the test goes on afterwards.
TEST_F(GpuTest, MappingOutcomesComeBackFromOneCall) {
  auto readable = gpu::create_buffer(device(), "map-read", 256, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  ASSERT_TRUE(readable);
  gpu::MapOutcome ok = gpu::map_buffer(device(), readable->get(), WGPUMapMode_Read, 0, 256);
  EXPECT_EQ(ok.kind, gpu::MapOutcome::Kind::Mapped);
  // Unmapped before the next map, because a buffer that is already mapped cannot be mapped again.
  wgpuBufferUnmap(readable->get());

  // A buffer without map-read usage cannot be mapped: the GPU layer's text comes back.
  auto plain = gpu::create_buffer(device(), "no-map", 256, WGPUBufferUsage_CopyDst);
  ASSERT_TRUE(plain);
  gpu::MapOutcome refused = gpu::map_buffer(device(), plain->get(), WGPUMapMode_Read, 0, 256);
  EXPECT_EQ(refused.kind, gpu::MapOutcome::Kind::Failed);
  EXPECT_FALSE(refused.message.empty());
  // The device still works afterwards.
  EXPECT_EQ(gpu::map_buffer(device(), readable->get(), WGPUMapMode_Read, 0, 256).kind, gpu::MapOutcome::Kind::Mapped);
  wgpuBufferUnmap(readable->get());
}
