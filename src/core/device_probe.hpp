#pragma once
// Whether any adapter exists for a back end, asked of a throw-away instance:
// no device is requested and the process-wide context is not touched.
//
//   DeviceProbe p = device_probe(probe_backends("vulkan"));
//   if (p.available) ... p.name, p.backend ("Vulkan"), p.device_type ("Cpu")
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/handle.hpp"

namespace mervane {

// Exact, ASCII-case-insensitive names: "vulkan", "metal", "dx12", "gl",
// "webgpu"; any other text and no text mean all back ends.
WGPUInstanceBackend probe_backends(std::optional<std::string_view> name);

// The first adapter of the enumeration, in the GPU layer's own names.
struct DeviceProbe {
  bool available = false;
  std::string name;
  uint32_t vendor = 0;
  uint32_t device = 0;
  std::string device_type;  // "Cpu", "DiscreteGpu", ...
  std::string backend;      // "Vulkan", "Dx12", ...
};

DeviceProbe device_probe(WGPUInstanceBackend backends);

// Every adapter `instance` offers for `backends`.
std::vector<gpu::Adapter> enumerate_instance_adapters(WGPUInstance instance, WGPUInstanceBackend backends);

}  // namespace mervane
