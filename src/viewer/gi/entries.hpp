#pragma once
// Layout and bind-group entries of the GI compute programs: unfilterable
// 2-D float inputs and write-only Rgba16Float outputs, bound in order.
#include <array>
#include <cstddef>
#include <cstdint>

#include "gpu/pipeline_cache.hpp"

namespace mervane::viewer::gi_entries {

inline gpu::LayoutEntry texture(uint32_t binding) {
  return {.binding = binding, .visibility = WGPUShaderStage_Compute, .texture = WGPUTextureSampleType_UnfilterableFloat};
}

inline gpu::LayoutEntry hdr_storage(uint32_t binding) {
  return {.binding = binding,
          .visibility = WGPUShaderStage_Compute,
          .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = WGPUTextureFormat_RGBA16Float};
}

// Entries 0..N-1 binding the views in order; room for `extra` more after them.
template <size_t N, size_t extra = 0>
std::array<WGPUBindGroupEntry, N + extra> views(const std::array<WGPUTextureView, N>& views) {
  std::array<WGPUBindGroupEntry, N + extra> out{};
  for (uint32_t i = 0; i < N + extra; ++i) out[i].binding = i;
  for (size_t i = 0; i < N; ++i) out[i].textureView = views[i];
  return out;
}

}  // namespace mervane::viewer::gi_entries
