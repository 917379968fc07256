/*
 * Implements the two helpers the precompute passes share: building a bind group from a list of
 * entries, and recording one compute dispatch in a fresh encoder that is finished and submitted at
 * once. The environment pass builds its group with make_bind_group inside an error scope, checks
 * that scope, and only then passes the group to submit_dispatch.
 */
#include "lighting/ibl/compute.hpp"

#include <vector>

#include "gpu/resources.hpp"

namespace mervane::ibl {

gpu::BindGroup make_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                               std::initializer_list<WGPUBindGroupEntry> entries) {
  // The entries are copied into a vector whose data() and size() fill the descriptor; the vector
  // lives until the create call returns.
  std::vector<WGPUBindGroupEntry> list(entries);
  WGPUBindGroupDescriptor d{};
  d.label = gpu::sv(label);
  d.layout = layout;
  d.entryCount = list.size();
  d.entries = list.data();
  return gpu::BindGroup(wgpuDeviceCreateBindGroup(device, &d));
}

Result<void, std::string> submit_dispatch(WGPUDevice device, WGPUQueue queue, std::string_view encoder_label,
                                          const std::string& pass_label, WGPUComputePipeline pipeline,
                                          WGPUBindGroup group, uint32_t x, uint32_t y, uint32_t z) {
  auto encoder = gpu::create_command_encoder(device, encoder_label);
  if (!encoder) return encoder.error().message;
  {
    // The pass handle lives in this inner scope, so it is released after End and before the
    // encoder is moved into gpu::submit.
    WGPUComputePassDescriptor d{};
    d.label = gpu::sv(pass_label);
    gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder->get(), &d));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), x, y, z);
    wgpuComputePassEncoderEnd(pass.get());
  }
  // An encoder failure returns its message unchanged, while a submit failure is prefixed with the
  // pass label, e.g. "ibl.precompute.pass.equirect failed: ...".
  if (auto st = gpu::submit(device, queue, std::move(*encoder)); !st) return pass_label + " failed: " + st.error().message;
  return {};
}

}  // namespace mervane::ibl
