#pragma once
// Entries of bind group layouts and bind groups, one line each:
//
//   const WGPUBindGroupLayoutEntry layout[] = {
//       gpu::buffer_layout_entry(0, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
//       gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
//                                 WGPUTextureViewDimension_Cube),
//       gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)};
//   const WGPUBindGroupEntry group[] = {gpu::buffer_binding(0, uniforms.get()),
//                                       gpu::view_binding(1, cube_view.get()),
//                                       gpu::sampler_binding(2, sampler.get())};
//
// Layout entries are single (not arrayed), without dynamic offsets or a
// minimum binding size; a buffer binding covers the whole buffer unless
// given a size (from offset 0).
#include <cstdint>

#include "webgpu.h"

namespace mervane::gpu {

// Parameter blocks whose values steer a shader's branches or loop bounds are
// bound as read-only storage: the software Vulkan driver specialises a shader
// on such uniform values anew in every command buffer that binds them and
// keeps each specialisation while the pipeline lives, so the process would
// grow on every frame. Their buffers take this usage. A block whose values
// feed derivatives stays a uniform with no branch testing it alone (the
// driver reads storage as zero in a quad's helper lanes).
inline constexpr WGPUBufferUsage kParamBlockUsage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

inline WGPUBindGroupLayoutEntry buffer_layout_entry(uint32_t binding, WGPUShaderStage visibility,
                                                    WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.buffer.type = type;
  e.buffer.hasDynamicOffset = false;
  e.buffer.minBindingSize = 0;
  return e;
}

inline WGPUBindGroupLayoutEntry texture_layout_entry(uint32_t binding, WGPUShaderStage visibility,
                                                     WGPUTextureSampleType type, WGPUTextureViewDimension dimension) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.texture.sampleType = type;
  e.texture.viewDimension = dimension;
  e.texture.multisampled = false;
  return e;
}

inline WGPUBindGroupLayoutEntry sampler_layout_entry(uint32_t binding, WGPUShaderStage visibility,
                                                     WGPUSamplerBindingType type) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = binding;
  e.visibility = visibility;
  e.sampler.type = type;
  return e;
}

inline WGPUBindGroupEntry buffer_binding(uint32_t binding, WGPUBuffer buffer, uint64_t size = WGPU_WHOLE_SIZE) {
  WGPUBindGroupEntry e{};
  e.binding = binding;
  e.buffer = buffer;
  e.offset = 0;
  e.size = size;
  return e;
}

inline WGPUBindGroupEntry view_binding(uint32_t binding, WGPUTextureView view) {
  WGPUBindGroupEntry e{};
  e.binding = binding;
  e.textureView = view;
  return e;
}

inline WGPUBindGroupEntry sampler_binding(uint32_t binding, WGPUSampler sampler) {
  WGPUBindGroupEntry e{};
  e.binding = binding;
  e.sampler = sampler;
  return e;
}

}  // namespace mervane::gpu
