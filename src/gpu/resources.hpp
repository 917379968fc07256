#pragma once
// Creation helpers: every object gets a label, sizes are checked against the
// device limits before anything is created, and creation runs inside an error
// scope, so a refused descriptor comes back as an Error naming the label and
// the sizes instead of an invalid handle.
//
//   auto tex = gpu::create_texture(device, {.label = "scene-color", .width = w, .height = h,
//                                           .format = WGPUTextureFormat_RGBA8UnormSrgb,
//                                           .usage = WGPUTextureUsage_RenderAttachment |
//                                                    WGPUTextureUsage_CopySrc});
//   if (!tex) return RenderError::device(tex.error().message);
#include <cstdint>
#include <span>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::gpu {

struct TextureSpec {
  std::string_view label;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth_or_layers = 1;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
  WGPUTextureUsage usage = WGPUTextureUsage_None;
  uint32_t mip_levels = 1;
  uint32_t sample_count = 1;
  WGPUTextureDimension dimension = WGPUTextureDimension_2D;
};

// Zero sizes and sizes above the device's maxTextureDimension*/
// maxTextureArrayLayers are refused with a message naming the label, e.g.
// "texture \"scene-color\" 70000x4 exceeds the device limit 16384".
Status check_texture_size(WGPUDevice device, const TextureSpec& spec);

Expected<Texture> create_texture(WGPUDevice device, const TextureSpec& spec);

// The default view of a texture (all mips and layers).
Expected<TextureView> create_view(WGPUTexture texture, std::string_view label);

// A view of some mips and layers with a given dimension (a cube over six
// layers, one mip of a layer array for a storage binding, ...).
struct ViewSpec {
  WGPUTextureViewDimension dimension = WGPUTextureViewDimension_Undefined;
  uint32_t base_mip = 0;
  uint32_t mip_count = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  uint32_t base_layer = 0;
  uint32_t layer_count = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
};
Expected<TextureView> create_view(WGPUTexture texture, std::string_view label, const ViewSpec& spec);

// Zero and sizes above maxBufferSize are refused before creation.
Expected<Buffer> create_buffer(WGPUDevice device, std::string_view label, uint64_t size, WGPUBufferUsage usage,
                               bool mapped_at_creation = false);

// A buffer created with `size` bytes of `data` in place (mapped at creation,
// the size rounded up to a multiple of 4 with zeros).
Expected<Buffer> create_buffer_with_data(WGPUDevice device, std::string_view label, const void* data,
                                        size_t size, WGPUBufferUsage usage);

// Creates a bind group inside an error scope: an entry that does not match
// the layout, or one with a null resource, comes back as the Error naming the label.
Expected<BindGroup> create_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                                      std::span<const WGPUBindGroupEntry> entries);

// WGSL source; a parse or validation error comes back as the Error.
Expected<ShaderModule> create_shader_module(WGPUDevice device, std::string_view label, std::string_view wgsl);

// `desc.label` names the sampler in the error.
Expected<Sampler> create_sampler(WGPUDevice device, const WGPUSamplerDescriptor& desc);

Expected<CommandEncoder> create_command_encoder(WGPUDevice device, std::string_view label);

// Finishes `encoder` inside an error scope: an error recorded anywhere in
// the encoder or its passes comes back here.
Expected<CommandBuffer> finish(WGPUDevice device, CommandEncoder encoder);

// finish(), then submits on `queue` only when encoding succeeded.
// Always submit through this: wgpu-native aborts the process when an invalid
// command buffer reaches wgpuQueueSubmit (submission errors bypass error
// scopes), and a submission must not use a destroyed or still-mapped buffer
// or texture for the same reason.
// Throws ForkedProcessError in a child forked after GPU use.
Status submit(WGPUDevice device, WGPUQueue queue, CommandEncoder encoder);

// Submits the queue's pending writes (wgpuQueueWrite*, write_texture_2d)
// with no command buffer and polls without waiting. Writes otherwise wait for
// the next submission and until then keep their staging memory and every
// buffer and texture they fill, released or not: set-up code that uploads
// without submitting calls this once it is done.
void submit_pending_writes(WGPUDevice device, WGPUQueue queue);

// Records one compute pass: `pipeline` with `group` as group 0, dispatched
// over (groups_x, groups_y, 1) workgroups.
void record_compute_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUComputePipeline pipeline,
                         WGPUBindGroup group, uint32_t groups_x, uint32_t groups_y);

// Uploads rows of `bytes_per_row` bytes (a multiple of 256 unless there is
// one row) into mip `mip_level`, layer `layer` of a 2-D texture, starting at
// texel (0, 0).
Status write_texture_2d(WGPUDevice device, WGPUQueue queue, WGPUTexture texture, const void* data,
                        size_t size, uint32_t bytes_per_row, uint32_t width, uint32_t height,
                        uint32_t layer = 0, uint32_t mip_level = 0);

}  // namespace mervane::gpu
