#pragma once
// Instance, adapter and device creation and the blocking waits of the GPU
// layer. Every device made here carries an uncaptured-error callback (errors
// outside an error scope are logged under "mervane::gpu" and counted, never
// abort) and a device-lost callback. In a child forked after GPU use, the
// creation helpers and map_buffer throw ForkedProcessError and wait_idle
// returns at once ("gpu/fork_guard.hpp").
//
//   gpu::Instance inst = gpu::create_instance(WGPUInstanceBackend_Vulkan);
//   auto adapter = gpu::request_adapter(inst.get(), WGPUPowerPreference_LowPower);
//   auto device = gpu::request_device(adapter->get(), {.label = "viewer-device"});
//   ...
//   gpu::wait_idle(device->get());      // all submitted work done
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::gpu {

// An instance over the given back ends with no instance flags, the FXC
// compiler for Direct3D 12 and the automatic OpenGL ES minor version.
Instance create_instance(WGPUInstanceBackend backends);

// Blocks until the answer arrives. The error carries the GPU layer's text
// (empty when it gave none, as for "no adapter").
Expected<Adapter> request_adapter(WGPUInstance instance, WGPUPowerPreference power,
                                  bool force_fallback = false);

struct DeviceRequest {
  std::string_view label;
  std::span<const WGPUFeatureName> features;  // required features
  const WGPULimits* limits = nullptr;         // null: the GPU layer's defaults
  // Non-null: each uncaptured error is also printed on standard error as
  // "<prefix><type>: <message>" (a text that lives as long as the device).
  const char* error_print_prefix = nullptr;
};

// Blocks until the answer arrives; the error carries the GPU layer's text.
Expected<Device> request_device(WGPUAdapter adapter, const DeviceRequest& request);

// Facts of an adapter, read once.
struct AdapterFacts {
  std::string name;         // "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string vendor;
  std::string architecture;
  std::string driver;       // the driver's description
  WGPUBackendType backend = WGPUBackendType_Undefined;
  WGPUAdapterType type = WGPUAdapterType_Unknown;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
};
AdapterFacts adapter_facts(WGPUAdapter adapter);

WGPULimits adapter_limits(WGPUAdapter adapter);
WGPULimits device_limits(WGPUDevice device);
bool adapter_has_feature(WGPUAdapter adapter, WGPUFeatureName feature);
bool device_has_feature(WGPUDevice device, WGPUFeatureName feature);

// Polls the device until every submission made so far has finished.
void wait_idle(WGPUDevice device);

// A poll that does not wait: true once every submission has finished.
bool queue_empty(WGPUDevice device);

// Outcome of a blocking buffer mapping.
struct MapOutcome {
  enum class Kind { Mapped, Failed, NoCallback };
  Kind kind = Kind::NoCallback;
  std::string message;  // the GPU layer's text when Failed
  bool ok() const { return kind == Kind::Mapped; }
};

// Requests a mapping of [offset, offset + size) and polls the device until the
// mapping callback has run. NoCallback: the callback never ran.
MapOutcome map_buffer(WGPUDevice device, WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size);

// Errors that reached the uncaptured-error callback of any device so far.
uint64_t uncaptured_error_count();
// The text of the last one ("" when there was none).
std::string last_uncaptured_error();

}  // namespace mervane::gpu
