#pragma once
// The tiled terrain renderer's own device "terrain-device": no optional
// features and a reduced limit set that every object it makes must fit.
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

// The requested limits; `chained()` links the native ones and returns the
// struct to hand to the device request (the object must not move after).
struct TerrainDeviceLimits {
  WGPULimits limits{};
  WGPUNativeLimits native{};
  const WGPULimits* chained();
};

TerrainDeviceLimits terrain_device_limits();

struct TerrainDevice {
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;
};

// Back ends from MERVANE_BACKENDS / MERVANE_BACKEND, high-performance
// adapter. Errors: "No suitable GPU adapter", or the GPU layer's text of a
// refused device request, unchanged. Instance and adapter are kept per
// back-end set for the process: every call gets a new device.
Result<TerrainDevice, std::string> open_terrain_device();

}  // namespace mervane::terrain
