#pragma once
// Small pieces the precompute passes share: a bind group and one compute
// dispatch recorded, finished and submitted (entries: gpu/bind_entries.hpp).
#include <initializer_list>
#include <string>
#include <string_view>

#include "gpu/bind_entries.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::ibl {

// Creates a bind group (call inside an error scope: a refused one comes
// back empty and the scope holds the error).
gpu::BindGroup make_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                               std::initializer_list<WGPUBindGroupEntry> entries);

// One compute pass (`pipeline`, `group` at index 0, one dispatch of
// x * y * z workgroups) in its own encoder, finished and submitted; an
// error names the pass ("<pass_label> failed: ...").
Result<void, std::string> submit_dispatch(WGPUDevice device, WGPUQueue queue, std::string_view encoder_label,
                                          const std::string& pass_label, WGPUComputePipeline pipeline,
                                          WGPUBindGroup group, uint32_t x, uint32_t y, uint32_t z);

// Workgroups of 8 covering `size` texels.
inline uint32_t groups_of_8(uint32_t size) { return (size + 7) / 8; }

}  // namespace mervane::ibl
