#pragma once
// Format capabilities that webgpu.h does not expose: the sample counts a
// render attachment of a format accepts on an adapter, and whether the
// format can be sampled with filtering.
//
// Sample counts come from the driver: on first use for an adapter, every
// uncompressed colour and depth format is tried at 1, 2, 4, 8 and 16 samples
// on a throw-away device that has the adapter-specific format features when
// the adapter offers them. Filterability is the WebGPU rule (float sample
// type) widened by the adapter's float32-filterable feature. Results are
// kept per adapter for the process.
//
//   gpu::FormatCaps caps = gpu::format_caps(ctx.adapter.get(), WGPUTextureFormat_RGBA8UnormSrgb);
//   if (caps.supports_samples(4)) ...   // lavapipe: 1 and 4
#include <cstdint>

#include "webgpu.h"

namespace mervane::gpu {

struct FormatCaps {
  uint32_t sample_counts = 1;      // bit n set: n samples accepted (n = 1, 2, 4, 8, 16)
  bool render_attachment = false;  // usable as a single-sample render attachment
  bool filterable = false;         // sampleable with a filtering sampler
  bool supports_samples(uint32_t n) const { return n != 0 && (n & (n - 1)) == 0 && (sample_counts & n) != 0; }
};

FormatCaps format_caps(WGPUAdapter adapter, WGPUTextureFormat format);

}  // namespace mervane::gpu
