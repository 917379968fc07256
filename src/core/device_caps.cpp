/*
 * Gathers the device report from three sources: adapter facts for names and back end, device
 * limits for sizes, and the Rgba8UnormSrgb format caps for sample counts. Fixed per-back-end
 * values fill the remaining columns.
 */
#include "core/device_caps.hpp"

#include <algorithm>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "wgpu.h"

namespace mervane {

BackendCaps backend_caps(WGPUBackendType backend, uint32_t layer_limit) {
  switch (backend) {
    // Vulkan with a device limit of 256 layers reports 256, while a limit of 4096 is capped to
    // 2048.
    case WGPUBackendType_Vulkan: return {std::min(layer_limit, 2048u), 32, true};
    case WGPUBackendType_Metal: return {std::min(layer_limit, 512u), 16, true};
    case WGPUBackendType_D3D12: return {std::min(layer_limit, 1024u), 32, true};
    case WGPUBackendType_OpenGL:
    case WGPUBackendType_OpenGLES: return {std::min(layer_limit, 256u), 8, false};
    // An unlisted back end ignores layer_limit and always reports 32 layers.
    default: return {32, 8, false};
  }
}

MsaaChoice msaa_choice(const gpu::FormatCaps& caps) {
  bool supported = false;
  // This first pass only answers whether any multi-sample count works at all.
  for (uint32_t n : {2u, 4u, 8u}) {
    if (caps.supports_samples(n)) {
      supported = true;
      break;
    }
  }
  uint32_t max_samples = 1;
  if (supported) {
    // This second pass finds the largest count, searching from 8 down; support for 2 and 4 gives
    // max_samples 4.
    for (uint32_t n : {8u, 4u, 2u}) {
      if (caps.supports_samples(n)) {
        max_samples = n;
        break;
      }
    }
  }
  return {supported, max_samples};
}

DeviceCaps device_caps(WGPUAdapter adapter, WGPUDevice device) {
  const gpu::AdapterFacts facts = gpu::adapter_facts(adapter);
  const WGPULimits limits = gpu::device_limits(device);
  const MsaaChoice msaa = msaa_choice(gpu::format_caps(adapter, WGPUTextureFormat_RGBA8UnormSrgb));
  const BackendCaps per_backend = backend_caps(facts.backend, limits.maxTextureArrayLayers);
  auto has = [device](auto feature) {
    return gpu::device_has_feature(device, static_cast<WGPUFeatureName>(feature));
  };

  DeviceCaps caps;
  caps.backend = gpu::lower_ascii(gpu::backend_name(facts.backend));
  caps.adapter_name = facts.name;
  // The device name is filled from the adapter's name as well.
  caps.device_name = facts.name;
  caps.device_type = gpu::lower_ascii(gpu::device_type_name(facts.type));
  caps.max_buffer_size = limits.maxBufferSize;
  caps.max_texture_dimension_2d = limits.maxTextureDimension2D;
  caps.max_samples = msaa.max_samples;
  caps.max_texture_array_layers = per_backend.max_texture_array_layers;
  caps.max_sampler_array_size = per_backend.max_sampler_array_size;
  caps.msaa_supported = msaa.supported;
  // Descriptor indexing needs both native features, texture binding arrays and non-uniform
  // indexing into them.
  caps.descriptor_indexing = has(WGPUNativeFeature_TextureBindingArray) &&
                             has(WGPUNativeFeature_SampledTextureAndStorageBufferArrayNonUniformIndexing);
  caps.vertex_shader_array_support = per_backend.vertex_shader_array_support;
  caps.float32_filterable = has(WGPUFeatureName_Float32Filterable);
  return caps;
}

Result<DeviceCaps> probe_device_caps() {
  const GpuContext& ctx = gpu_context();
  return device_caps(ctx.adapter.get(), ctx.device.get());
}

}  // namespace mervane
