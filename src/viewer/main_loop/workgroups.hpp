#pragma once
// Workgroups of 8 x 8 covering a width x height image (the full-screen
// compute passes of the frame), and one compute pass with its groups bound
// at 0, 1, ... in order.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "gpu/handle.hpp"

namespace mervane::viewer {

inline std::array<uint32_t, 3> workgroups_8x8(uint32_t width, uint32_t height) {
  return {(width + 7) / 8, (height + 7) / 8, 1};
}

inline void run_compute_pass(WGPUCommandEncoder encoder, const char* label, WGPUComputePipeline pipeline,
                             std::initializer_list<WGPUBindGroup> groups, std::array<uint32_t, 3> size) {
  WGPUComputePassDescriptor pd{};
  pd.label = {label, WGPU_STRLEN};
  gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder, &pd));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
  uint32_t index = 0;
  for (WGPUBindGroup g : groups) wgpuComputePassEncoderSetBindGroup(pass.get(), index++, g, 0, nullptr);
  wgpuComputePassEncoderDispatchWorkgroups(pass.get(), size[0], size[1], size[2]);
  wgpuComputePassEncoderEnd(pass.get());
}

}  // namespace mervane::viewer
