// Device caps, the device probe and the session text on the machine's adapter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../gpu/gpu_fixture.hpp"
#include "core/device_caps.hpp"
#include "core/device_probe.hpp"
#include "core/gpu_context.hpp"
#include "core/session.hpp"
#include "gpu/device.hpp"
#include "gpu/format_caps.hpp"
#include "gpu/names.hpp"
#include "util/log.hpp"

namespace {

using namespace mervane;

// sample_counts is used as a mask with bit 1 always set and each listed count ORed in; for
// example, {2, 4} gives 1|2|4 = 7.
gpu::FormatCaps with_samples(std::initializer_list<uint32_t> counts) {
  gpu::FormatCaps c;
  c.sample_counts = 1;
  for (uint32_t n : counts) c.sample_counts |= n;
  return c;
}

// 16 is never chosen: {16} alone gives unsupported with 1 sample, and {2, 4, 8, 16} settles on 8.
TEST(DeviceCaps, MsaaChoiceTakesTheLargestOfEightFourTwoAndNeverSixteen) {
  struct Case {
    std::initializer_list<uint32_t> counts;
    bool supported;
    uint32_t max_samples;
  } cases[] = {
      {{}, false, 1},
      {{4}, true, 4},
      {{2, 4}, true, 4},
      {{2, 4, 8, 16}, true, 8},
      {{2}, true, 2},
      {{16}, false, 1},
  };
  for (const Case& c : cases) {
    const MsaaChoice m = msaa_choice(with_samples(c.counts));
    EXPECT_EQ(m.supported, c.supported);
    EXPECT_EQ(m.max_samples, c.max_samples);
  }
}

// The layer limit is capped per backend: Vulkan 2048, D3D12 1024, Metal 512, GL and GLES 256,
// WebGPU and Null 32. A device limit below the cap wins, as in Vulkan 256 → 256 and GLES 100 →
// 100; vertex shader arrays are reported only for Vulkan, Metal and D3D12.
TEST(DeviceCaps, BackendColumnsCapTheLayerLimitPerBackEnd) {
  struct Case {
    WGPUBackendType backend;
    uint32_t limit;
    BackendCaps expected;
  } cases[] = {
      {WGPUBackendType_Vulkan, 8192, {2048, 32, true}},
      {WGPUBackendType_Vulkan, 256, {256, 32, true}},
      {WGPUBackendType_Metal, 2048, {512, 16, true}},
      {WGPUBackendType_D3D12, 2048, {1024, 32, true}},
      {WGPUBackendType_OpenGL, 2048, {256, 8, false}},
      {WGPUBackendType_OpenGLES, 100, {100, 8, false}},
      {WGPUBackendType_WebGPU, 2048, {32, 8, false}},
      {WGPUBackendType_Null, 2048, {32, 8, false}},
  };
  for (const Case& c : cases) {
    const BackendCaps b = backend_caps(c.backend, c.limit);
    EXPECT_EQ(b.max_texture_array_layers, c.expected.max_texture_array_layers) << c.backend;
    EXPECT_EQ(b.max_sampler_array_size, c.expected.max_sampler_array_size) << c.backend;
    EXPECT_EQ(b.vertex_shader_array_support, c.expected.vertex_shader_array_support) << c.backend;
  }
}

// Only the exact names match, in any ASCII case; a trailing space, "opengl", an empty string or a
// non-ASCII tail all fall back to All, as does no name.
TEST(DeviceProbe, BackendNamesAreExactAndAsciiCaseInsensitive) {
  struct Case {
    std::optional<std::string_view> name;
    WGPUInstanceBackend backends;
  } cases[] = {
      {std::nullopt, WGPUInstanceBackend_All},
      {"vulkan", WGPUInstanceBackend_Vulkan},
      {"VULKAN", WGPUInstanceBackend_Vulkan},
      {"Metal", WGPUInstanceBackend_Metal},
      {"dx12", WGPUInstanceBackend_DX12},
      {"GL", WGPUInstanceBackend_GL},
      {"webgpu", WGPUInstanceBackend_BrowserWebGPU},
      {"vulkan ", WGPUInstanceBackend_All},
      {"opengl", WGPUInstanceBackend_All},
      {"", WGPUInstanceBackend_All},
      {"VULKAN\xC4\xB0", WGPUInstanceBackend_All},  // a non-ASCII letter is not lowered
  };
  for (const Case& c : cases) EXPECT_EQ(probe_backends(c.name), c.backends) << (c.name ? *c.name : "<none>");
}

// An empty subclass, so these tests run on the shared context that GpuTest provides.
class OnContext : public mervane::gpu_test::GpuTest {
 protected:
};

TEST_F(OnContext, CapsComeFromTheAdapterAndDevice) {
  const gpu::AdapterFacts facts = gpu::adapter_facts(ctx_->adapter.get());
  const WGPULimits limits = gpu::device_limits(ctx_->device.get());
  // probe_device_caps is compared field by field with facts and limits queried straight from the
  // context's adapter and device.
  auto probed = probe_device_caps();
  ASSERT_TRUE(probed.ok());
  const DeviceCaps& caps = probed.value();
  EXPECT_EQ(caps.adapter_name, facts.name);
  EXPECT_EQ(caps.device_name, caps.adapter_name);
  EXPECT_EQ(caps.max_texture_dimension_2d, limits.maxTextureDimension2D);
  EXPECT_EQ(caps.max_buffer_size, limits.maxBufferSize);
  // The context device has no optional features.
  EXPECT_FALSE(caps.descriptor_indexing);
  EXPECT_FALSE(caps.float32_filterable);
  // The MSAA answer is the one msaa_choice gives for the adapter's RGBA8UnormSrgb capabilities.
  const MsaaChoice msaa = msaa_choice(gpu::format_caps(ctx_->adapter.get(), WGPUTextureFormat_RGBA8UnormSrgb));
  EXPECT_EQ(caps.msaa_supported, msaa.supported);
  EXPECT_EQ(caps.max_samples, msaa.max_samples);
  // The 2048 layer cap and 32 sampler size can only be checked on Vulkan, the backend these
  // expectations are written for.
  if (facts.backend == WGPUBackendType_Vulkan) {
    EXPECT_EQ(caps.backend, "vulkan");
    EXPECT_EQ(caps.max_texture_array_layers, std::min(limits.maxTextureArrayLayers, 2048u));
    EXPECT_EQ(caps.max_sampler_array_size, 32u);
  }
}

TEST_F(OnContext, ProbeDescribesTheFirstAdapterInTheLayersOwnNames) {
  const DeviceProbe all = device_probe(WGPUInstanceBackend_All);
  ASSERT_TRUE(all.available);
  const gpu::AdapterFacts facts = gpu::adapter_facts(ctx_->adapter.get());
  // The probe is asked for Vulkan only when the context runs on Vulkan, so it should describe the
  // same backend by the same name.
  const DeviceProbe same = device_probe(facts.backend == WGPUBackendType_Vulkan ? WGPUInstanceBackend_Vulkan
                                                                                : WGPUInstanceBackend_All);
  ASSERT_TRUE(same.available);
  EXPECT_FALSE(same.name.empty());
  EXPECT_EQ(same.backend, gpu::backend_name(facts.backend));
  // Metal does not exist on this platform.
  EXPECT_FALSE(device_probe(WGPUInstanceBackend_Metal).available);
}

TEST_F(OnContext, SessionSharesTheContextDeviceAndDescribesItsAdapter) {
  Session a = open_session(std::nullopt);
  // The requested backend is ignored: both sessions share the context device.
  Session b = open_session(std::string_view("dx12"));  // not honoured
  EXPECT_EQ(a.device.get(), ctx_->device.get());
  EXPECT_EQ(b.device.get(), a.device.get());
  const gpu::AdapterFacts facts = gpu::adapter_facts(ctx_->adapter.get());
  EXPECT_EQ(session_backend(b), gpu::backend_name(facts.backend));
  EXPECT_EQ(session_info(a), "Session(backend=" + std::string(gpu::backend_name(facts.backend)) + ", device='" +
                                 facts.name + "', type=" + gpu::device_type_name(facts.type) + ", window=false)");
}

TEST_F(OnContext, BackendRequestIsLoggedAsAWarningOnlyWhenGiven) {
  std::vector<std::string> seen;
  // The sink captures level|target|message for each record.
  log::set_sink([&](log::Level level, std::string_view target, std::string_view msg) {
    seen.push_back(std::to_string(static_cast<int>(level)) + "|" + std::string(target) + "|" + std::string(msg));
  });
  (void)open_session(std::nullopt);
  (void)open_session(std::string_view("vulkan"));
  // The sink is cleared before any assert, because it captures `seen` by reference and would
  // otherwise outlive it.
  log::set_sink({});
  // Only the call that names a backend logs, and it logs exactly one warning.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::to_string(static_cast<int>(log::Level::Warn)) +
                         "|mervane::core::session|Backend selection (vulkan) not yet implemented; using global "
                         "context backend");
}

}  // namespace
