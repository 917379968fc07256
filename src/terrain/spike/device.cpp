#include "terrain/spike/device.hpp"

#include <memory>
#include <mutex>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"

namespace mervane::terrain {
namespace {

struct AdapterEntry {
  WGPUInstanceBackend backends;
  gpu::Instance instance;
  gpu::Adapter adapter;
};

std::mutex g_mutex;
// Kept until the process ends and never destroyed, so no instance or adapter
// is released by an exit handler after the driver has shut down.
std::vector<std::unique_ptr<AdapterEntry>>& g_adapters = *new std::vector<std::unique_ptr<AdapterEntry>>;

// One adapter per back-end set: the format capability table keys its probes
// by adapter, so a new adapter per object would add a probe device each time.
Result<gpu::Adapter, std::string> adapter_for(WGPUInstanceBackend backends) {
  std::lock_guard lock(g_mutex);
  for (const auto& e : g_adapters)
    if (e->backends == backends) return e->adapter.clone();
  gpu::Instance instance = gpu::create_instance(backends);
  if (!instance) return std::string("No suitable GPU adapter");
  auto adapter = gpu::request_adapter(instance.get(), WGPUPowerPreference_HighPerformance, false);
  if (!adapter) return std::string("No suitable GPU adapter");
  auto entry = std::make_unique<AdapterEntry>(AdapterEntry{backends, std::move(instance), std::move(adapter).value()});
  gpu::Adapter out = entry->adapter.clone();
  g_adapters.push_back(std::move(entry));
  return out;
}

}  // namespace

const WGPULimits* TerrainDeviceLimits::chained() {
  limits.nextInChain = &native.chain;
  native.chain.next = nullptr;
  return &limits;
}

TerrainDeviceLimits terrain_device_limits() {
  TerrainDeviceLimits t;
  WGPULimits& l = t.limits;
  l = WGPU_LIMITS_INIT;
  l.maxTextureDimension1D = 2048;
  l.maxTextureDimension2D = 2048;
  l.maxTextureDimension3D = 256;
  l.maxTextureArrayLayers = 256;
  l.maxBindGroups = 4;
  l.maxBindingsPerBindGroup = 1000;
  l.maxDynamicUniformBuffersPerPipelineLayout = 8;
  l.maxDynamicStorageBuffersPerPipelineLayout = 4;
  l.maxSampledTexturesPerShaderStage = 16;
  l.maxSamplersPerShaderStage = 16;
  l.maxStorageBuffersPerShaderStage = 4;
  l.maxStorageTexturesPerShaderStage = 4;
  l.maxUniformBuffersPerShaderStage = 12;
  l.maxUniformBufferBindingSize = 16384;
  l.maxStorageBufferBindingSize = 134217728;
  l.maxVertexBuffers = 8;
  l.maxBufferSize = 268435456;
  l.maxVertexAttributes = 16;
  l.maxVertexBufferArrayStride = 2048;
  l.minUniformBufferOffsetAlignment = 256;
  l.minStorageBufferOffsetAlignment = 256;
  // The header has no inter-stage component limit; 60 components are 15
  // four-component variables.
  l.maxInterStageShaderVariables = 15;
  l.maxComputeWorkgroupStorageSize = 16352;
  l.maxComputeInvocationsPerWorkgroup = 256;
  l.maxComputeWorkgroupSizeX = 256;
  l.maxComputeWorkgroupSizeY = 256;
  l.maxComputeWorkgroupSizeZ = 64;
  l.maxComputeWorkgroupsPerDimension = 65535;
  // Push constants are the header's immediate data.
  l.maxImmediateSize = 0;
  t.native = WGPU_NATIVE_LIMITS_INIT;
  t.native.maxNonSamplerBindings = 1000000;
  return t;
}

Result<TerrainDevice, std::string> open_terrain_device() {
  auto adapter = adapter_for(backends_from_environment());
  if (!adapter) return std::move(adapter).error();
  TerrainDeviceLimits limits = terrain_device_limits();
  auto device = gpu::request_device(adapter->get(), {.label = "terrain-device", .features = {}, .limits = limits.chained()});
  if (!device) return std::move(device).error().message;
  TerrainDevice out;
  out.queue = gpu::device_queue(device->get());
  out.device = std::move(device).value();
  out.adapter = std::move(adapter).value();
  return out;
}

}  // namespace mervane::terrain
