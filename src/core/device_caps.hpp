#pragma once
// What the device can do, as the device report and sample-count choices read
// it: adapter names, a few limits, the MSAA counts of Rgba8UnormSrgb and
// per-back-end caps.
//
//   auto caps = probe_device_caps();          // the context's adapter and device
//   uint32_t samples = caps->max_samples;     // lavapipe: 4
#include <cstdint>
#include <string>

#include "gpu/format_caps.hpp"
#include "util/error.hpp"
#include "webgpu.h"

namespace mervane {

struct DeviceCaps {
  std::string backend;       // "vulkan", "dx12", ... (the GPU layer's name lowered)
  std::string adapter_name;
  std::string device_name;   // the adapter's name again
  std::string device_type;   // "cpu", "discretegpu", ...
  uint64_t max_buffer_size = 0;
  uint32_t max_texture_dimension_2d = 0;
  uint32_t max_samples = 1;
  uint32_t max_texture_array_layers = 0;
  uint32_t max_sampler_array_size = 0;
  bool msaa_supported = false;
  bool descriptor_indexing = false;
  bool vertex_shader_array_support = false;
  bool float32_filterable = false;
};

// The columns that depend on the back end alone.
struct BackendCaps {
  uint32_t max_texture_array_layers;
  uint32_t max_sampler_array_size;
  bool vertex_shader_array_support;
};
// `layer_limit` is the device's maxTextureArrayLayers, capped per back end.
BackendCaps backend_caps(WGPUBackendType backend, uint32_t layer_limit);

struct MsaaChoice {
  bool supported;        // 2, 4 or 8 samples work
  uint32_t max_samples;  // the largest of 8, 4, 2 that works, else 1 (16 is never reported)
};
MsaaChoice msaa_choice(const gpu::FormatCaps& caps);

// The caps of `device`, requested from `adapter`.
DeviceCaps device_caps(WGPUAdapter adapter, WGPUDevice device);

// The caps of the process-wide context (created when needed; its failure
// propagates as GpuContextError).
Result<DeviceCaps> probe_device_caps();

}  // namespace mervane
