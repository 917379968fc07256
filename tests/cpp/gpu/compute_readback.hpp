/*
 * Builds a one-shot compute job and copies its result back to the CPU. The pipeline's group-0
 * layout is taken from the shader itself, and the caller's entries are joined by a storage buffer
 * that the shader writes. After the dispatch, that buffer is copied into a mappable staging
 * buffer. Each step reports failure as a GoogleTest expectation rather than a return value, and a
 * failed map returns values that are all zero.
 */
#pragma once
// Reads what a shader sees of a resource that cannot be copied out (a texture
// without copy-source usage): runs the compute entry "main" (workgroup size
// 64) over `outputs` invocations with `entries` in group 0 and an output
// array<vec4<f32>> at `output_binding`, and returns the written values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "gpu/device.hpp"
#include "gpu/resources.hpp"

namespace mervane::gpu_test {

inline std::vector<std::array<float, 4>> run_compute_vec4(WGPUDevice device, WGPUQueue queue, std::string_view wgsl,
                                                          std::vector<WGPUBindGroupEntry> entries,
                                                          uint32_t output_binding, uint32_t outputs) {
  auto module = gpu::create_shader_module(device, "test-compute-readback", wgsl);
  EXPECT_TRUE(module) << module.error().message;
  WGPUComputePipelineDescriptor pd{};
  pd.compute.module = module->get();
  pd.compute.entryPoint = gpu::sv("main");
  gpu::ComputePipeline pipeline(wgpuDeviceCreateComputePipeline(device, &pd));
  // The layout is the one the pipeline inferred from the WGSL, so `entries` must match the
  // shader's group-0 declarations.
  gpu::BindGroupLayout layout(wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));

  // Each vec4<f32> takes 16 bytes, so 100 outputs need 1600 bytes; this one size serves both
  // buffers, the binding and the copy.
  const uint64_t size = uint64_t(outputs) * 16;
  // The storage buffer needs CopySrc for the copy out, while the staging buffer pairs MapRead with
  // CopyDst, the only usage WebGPU allows alongside MapRead.
  auto storage = gpu::create_buffer(device, "test-compute-out", size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  auto staging =
      gpu::create_buffer(device, "test-compute-staging", size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  EXPECT_TRUE(storage && staging);
  WGPUBindGroupEntry out{};
  out.binding = output_binding;
  out.buffer = storage->get();
  out.size = size;
  // The output binding is appended to this function's own copy of `entries`, so the caller's
  // vector is left as it was.
  entries.push_back(out);
  WGPUBindGroupDescriptor bd{};
  bd.layout = layout.get();
  bd.entryCount = entries.size();
  bd.entries = entries.data();
  gpu::BindGroup group(wgpuDeviceCreateBindGroup(device, &bd));

  auto encoder = gpu::create_command_encoder(device, "test-compute-readback");
  WGPUComputePassDescriptor cd{};
  gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder->get(), &cd));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
  wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
  // Rounds up to whole workgroups of 64: 100 outputs dispatch (100 + 63) / 64 = 2 groups, so 128
  // invocations run and 28 of them fall past the last output.
  wgpuComputePassEncoderDispatchWorkgroups(pass.get(), (outputs + 63) / 64, 1, 1);
  wgpuComputePassEncoderEnd(pass.get());
  // The pass handle is released once it has ended, before the encoder records the buffer copy.
  pass.reset();
  wgpuCommandEncoderCopyBufferToBuffer(encoder->get(), storage->get(), 0, staging->get(), 0, size);
  auto submitted = gpu::submit(device, queue, std::move(encoder).value());
  EXPECT_TRUE(submitted) << submitted.error().message;
  // The staging buffer is read only when the outcome says it is mapped, and it is unmapped
  // straight after the copy.
  gpu::MapOutcome mapped = gpu::map_buffer(device, staging->get(), WGPUMapMode_Read, 0, size);
  EXPECT_TRUE(mapped.ok()) << mapped.message;
  std::vector<std::array<float, 4>> values(outputs);
  if (mapped.ok()) {
    std::memcpy(values.data(), wgpuBufferGetConstMappedRange(staging->get(), 0, size), size);
    wgpuBufferUnmap(staging->get());
  }
  return values;
}

}  // namespace mervane::gpu_test
