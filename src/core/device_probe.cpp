/*
 * Checks whether an adapter exists without touching the shared context. A back-end name maps to an
 * instance mask, and a fresh instance enumerates the adapters for that mask. The facts of the
 * first adapter then fill the probe.
 */
#include "core/device_probe.hpp"

#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "wgpu.h"

namespace mervane {

WGPUInstanceBackend probe_backends(std::optional<std::string_view> name) {
  if (!name) return WGPUInstanceBackend_All;
  const std::string lowered = gpu::lower_ascii(*name);
  if (lowered == "vulkan") return WGPUInstanceBackend_Vulkan;
  if (lowered == "metal") return WGPUInstanceBackend_Metal;
  if (lowered == "dx12") return WGPUInstanceBackend_DX12;
  if (lowered == "gl") return WGPUInstanceBackend_GL;
  if (lowered == "webgpu") return WGPUInstanceBackend_BrowserWebGPU;
  // An unrecognised name falls back to all back ends instead of failing.
  return WGPUInstanceBackend_All;
}

std::vector<gpu::Adapter> enumerate_instance_adapters(WGPUInstance instance, WGPUInstanceBackend backends) {
  WGPUInstanceEnumerateAdapterOptions options{};
  options.backends = backends;
  // The first call passes a null array to ask for the count; the second call fills the array.
  const size_t count = wgpuInstanceEnumerateAdapters(instance, &options, nullptr);
  std::vector<WGPUAdapter> raw(count, nullptr);
  const size_t filled = count ? wgpuInstanceEnumerateAdapters(instance, &options, raw.data()) : 0;
  std::vector<gpu::Adapter> adapters;
  adapters.reserve(filled);
  // The loop is bounded by both the filled count and the array size, and it skips null entries.
  for (size_t i = 0; i < filled && i < raw.size(); ++i)
    if (raw[i]) adapters.emplace_back(raw[i]);
  return adapters;
}

DeviceProbe device_probe(WGPUInstanceBackend backends) {
  DeviceProbe probe;
  gpu::Instance instance = gpu::create_instance(backends);
  // With no instance or no adapter, available stays false and every other field keeps its default.
  if (!instance) return probe;
  std::vector<gpu::Adapter> adapters = enumerate_instance_adapters(instance.get(), backends);
  if (adapters.empty()) return probe;
  // Only the first enumerated adapter is reported.
  const gpu::AdapterFacts facts = gpu::adapter_facts(adapters.front().get());
  probe.available = true;
  probe.name = facts.name;
  probe.vendor = facts.vendor_id;
  probe.device = facts.device_id;
  probe.device_type = gpu::device_type_name(facts.type);
  probe.backend = gpu::backend_name(facts.backend);
  return probe;
}

}  // namespace mervane
