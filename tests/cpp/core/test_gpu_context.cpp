/*
 * Checks two helpers. backends_from_env picks a WGPU instance backend from a backend-list value
 * and a single-backend value, and context_device_limits adjusts adapter limits. The list is read
 * first. If it is set and valid UTF-8, the single value is ignored, even when the list is empty or
 * matches no word, and all backends are allowed. A value that is not UTF-8 counts as unset.
 */
#include <gtest/gtest.h>

#include "core/gpu_context.hpp"

using mervane::backends_from_env;

namespace {
// Expected whenever no backend is chosen: the five backends OR-ed together.
constexpr WGPUInstanceBackend kAll = WGPUInstanceBackend_Vulkan | WGPUInstanceBackend_GL |
                                     WGPUInstanceBackend_Metal | WGPUInstanceBackend_DX12 |
                                     WGPUInstanceBackend_BrowserWebGPU;
}

// The order inside the value does not matter; a fixed ranking does: vulkan beats dx12, metal beats
// vulkan, and dx12 beats gl. Words match as lowercase substrings, so opengl and gles both give GL.
TEST(BackendChoice, FirstWordOfTheTableContainedInTheValueWins) {
  struct Case {
    const char* list;    // MERVANE_BACKENDS (null: unset)
    const char* single;  // MERVANE_BACKEND
    WGPUInstanceBackend expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, kAll},
      {"VULKAN", nullptr, WGPUInstanceBackend_Vulkan},
      {"vulkan,dx12", nullptr, WGPUInstanceBackend_Vulkan},
      {"dx12;vulkan", nullptr, WGPUInstanceBackend_Vulkan},
      {"dx12 gl", nullptr, WGPUInstanceBackend_DX12},
      {"opengl", nullptr, WGPUInstanceBackend_GL},
      {"gles", nullptr, WGPUInstanceBackend_GL},
      {"metal,vulkan", nullptr, WGPUInstanceBackend_Metal},
      {"webgpu", nullptr, WGPUInstanceBackend_BrowserWebGPU},
      {"", "dx12", kAll},          // set but empty: all, the single variable unread
      {"nothing", "vulkan", kAll},  // no word: all, the single variable unread
      {nullptr, "GL", WGPUInstanceBackend_GL},
      {nullptr, "Dx12", WGPUInstanceBackend_DX12},
      {nullptr, "", kAll},
      {"\xE2\x84\xAA" "vulkan", nullptr, WGPUInstanceBackend_Vulkan},
      {"VUL\xE2\x84\xAA" "AN", nullptr, WGPUInstanceBackend_Vulkan},  // KELVIN SIGN lowers to k
  };
  for (const Case& c : cases)
    EXPECT_EQ(backends_from_env(c.list, c.single), c.expected)
        << "list=" << (c.list ? c.list : "(unset)") << " single=" << (c.single ? c.single : "(unset)");
}

TEST(BackendChoice, ValueThatIsNotUtf8CountsAsUnset) {
  EXPECT_EQ(backends_from_env("\xFF" "metal", "vulkan"), WGPUInstanceBackend_Vulkan);
  EXPECT_EQ(backends_from_env("\xC3", "metal"), WGPUInstanceBackend_Metal);
  EXPECT_EQ(backends_from_env("vulkan", "\xFF"), WGPUInstanceBackend_Vulkan);
  EXPECT_EQ(backends_from_env(nullptr, "\xED\xA0\x80gl"), kAll);  // an encoded surrogate is not UTF-8
}

// Only a storage-buffer count below 8 is raised to 8; 8 and 31 pass through as reported. The 12345
// in another limit is a marker that must come through unchanged.
TEST(ContextLimits, StorageBuffersAreRaisedToEightOnly) {
  struct Case {
    uint32_t reported;
    uint32_t requested;
  };
  for (Case c : {Case{4, 8}, Case{8, 8}, Case{31, 31}}) {
    WGPULimits adapter{};
    adapter.maxStorageBuffersPerShaderStage = c.reported;
    adapter.maxTextureDimension2D = 12345;
    WGPULimits l = mervane::context_device_limits(adapter);
    EXPECT_EQ(l.maxStorageBuffersPerShaderStage, c.requested);
    EXPECT_EQ(l.maxTextureDimension2D, 12345u);
  }
}
