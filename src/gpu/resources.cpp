/*
 * Creates GPU objects so that a refused request comes back as an Error naming the object kind and
 * its quoted label, not as an invalid handle. Texture and buffer sizes are checked against
 * device_limits before any descriptor reaches the driver, and most create calls run inside an
 * ErrorScope that is finished right after the call. Submissions go through submit_commands, which
 * forgets the device's staged-write bytes. Uploads go through the same accounting:
 * create_buffer_with_data charges the copy its unmap makes through charge_staged_fill, and
 * write_texture_2d goes through write_texture. A command buffer is submitted only after finish has
 * succeeded.
 */
#include "gpu/resources.hpp"

#include <cstring>
#include <string>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/fork_guard.hpp"
#include "gpu/queue_write.hpp"

namespace mervane::gpu {
namespace {

std::string quoted_label(std::string_view label) {
  std::string q;
  // Two extra bytes are reserved for the quotes, so the string never grows past this.
  q.reserve(label.size() + 2);
  q += '"';
  q += label;
  q += '"';
  return q;
}

// Gives "70000x4" for a 2-D texture of one layer and "64x64x6" when depth_or_layers is 6; the
// third figure appears only when it is not 1.
std::string texture_size_text(const TextureSpec& s) {
  std::string t = std::to_string(s.width);
  t += 'x';
  t += std::to_string(s.height);
  if (s.depth_or_layers != 1) {
    t += 'x';
    t += std::to_string(s.depth_or_layers);
  }
  return t;
}

// Gives text such as: failed to create texture "scene-color": followed by the driver's message.
Error with_label(std::string_view what, std::string_view label, const std::string& message) {
  return Error{"failed to create " + std::string(what) + " " + quoted_label(label) + ": " + message};
}

}  // namespace

Status check_texture_size(WGPUDevice device, const TextureSpec& s) {
  // The head is built before any test so that every refusal carries both the label and the size.
  std::string head = "texture " + quoted_label(s.label) + " " + texture_size_text(s);
  if (s.width == 0 || s.height == 0 || s.depth_or_layers == 0) return Error{head + " has a zero size"};
  WGPULimits lim = device_limits(device);
  uint32_t max_extent = 0;
  uint32_t max_layers = 0;
  // 1-D allows a single layer. 3-D checks width, height and depth against the same 3-D limit.
  // Every other dimension uses the 2-D extent and the array-layer limit. For example, a 2-D spec
  // of 70000x4 on a device with a limit of 16384 is refused.
  switch (s.dimension) {
    case WGPUTextureDimension_1D: max_extent = lim.maxTextureDimension1D; max_layers = 1; break;
    case WGPUTextureDimension_3D:
      max_extent = lim.maxTextureDimension3D;
      max_layers = lim.maxTextureDimension3D;
      break;
    default: max_extent = lim.maxTextureDimension2D; max_layers = lim.maxTextureArrayLayers; break;
  }
  if (s.width > max_extent || s.height > max_extent)
    return Error{head + " exceeds the device limit " + std::to_string(max_extent)};
  if (s.depth_or_layers > max_layers)
    return Error{head + " has more layers than the device limit " + std::to_string(max_layers)};
  return {};
}

Expected<Texture> create_texture(WGPUDevice device, const TextureSpec& s) {
  // The size check runs first, so a zero or oversized spec never reaches wgpuDeviceCreateTexture.
  if (Status ok = check_texture_size(device, s); !ok) return ok.error();
  WGPUTextureDescriptor desc{};
  desc.label = sv(s.label);
  desc.usage = s.usage;
  desc.dimension = s.dimension;
  desc.size = {s.width, s.height, s.depth_or_layers};
  desc.format = s.format;
  desc.mipLevelCount = s.mip_levels;
  desc.sampleCount = s.sample_count;
  // The scope covers only the create call. A scope error is reported even when a handle came back,
  // and a null handle with no scope error has its own message.
  ErrorScope scope(device);
  Texture t(wgpuDeviceCreateTexture(device, &desc));
  if (auto e = scope.finish()) return with_label("texture", s.label, e->message);
  if (!t) return with_label("texture", s.label, "no texture returned");
  return t;
}

Expected<TextureView> create_view(WGPUTexture texture, std::string_view label) {
  return create_view(texture, label, ViewSpec{});
}

Expected<TextureView> create_view(WGPUTexture texture, std::string_view label, const ViewSpec& spec) {
  WGPUTextureViewDescriptor desc{};
  desc.label = sv(label);
  // ViewSpec carries no format, so the view takes the texture's own format.
  desc.format = wgpuTextureGetFormat(texture);
  desc.dimension = spec.dimension;
  desc.baseMipLevel = spec.base_mip;
  desc.mipLevelCount = spec.mip_count;
  desc.baseArrayLayer = spec.base_layer;
  desc.arrayLayerCount = spec.layer_count;
  desc.aspect = WGPUTextureAspect_All;
  desc.usage = WGPUTextureUsage_None;
  // No error scope is opened here, so only a null handle is reported as a failure.
  TextureView v(wgpuTextureCreateView(texture, &desc));
  if (!v) return with_label("texture view", label, "no view returned");
  return v;
}

Expected<Buffer> create_buffer(WGPUDevice device, std::string_view label, uint64_t size, WGPUBufferUsage usage,
                               bool mapped_at_creation) {
  // The zero test comes before the limit query. An oversized request names both the requested size
  // and the device limit.
  if (size == 0) return Error{"buffer " + quoted_label(label) + " has a zero size"};
  uint64_t max = device_limits(device).maxBufferSize;
  if (size > max)
    return Error{"buffer " + quoted_label(label) + " of " + std::to_string(size) +
                 " bytes exceeds the device limit " + std::to_string(max)};
  WGPUBufferDescriptor desc{};
  desc.label = sv(label);
  desc.usage = usage;
  desc.size = size;
  desc.mappedAtCreation = mapped_at_creation;
  ErrorScope scope(device);
  Buffer b(wgpuDeviceCreateBuffer(device, &desc));
  if (auto e = scope.finish()) return with_label("buffer", label, e->message);
  if (!b) return with_label("buffer", label, "no buffer returned (" + std::to_string(size) + " bytes)");
  return b;
}

Expected<Buffer> create_buffer_with_data(WGPUDevice device, std::string_view label, const void* data,
                                        size_t size, WGPUBufferUsage usage) {
  // A mapped-at-creation size must be a multiple of 4.
  const uint64_t mapped_size = (uint64_t(size) + 3) / 4 * 4;
  // Example: a size of 10 gives a mapped_size of 12, and 8 stays 8. A size of 0 gives 0, which
  // create_buffer refuses as a zero size.
  auto buffer = create_buffer(device, label, mapped_size, usage, /*mapped_at_creation=*/true);
  if (!buffer) return buffer.error();
  // The whole rounded range is mapped, so the padding bytes are writable too.
  void* dst = wgpuBufferGetMappedRange(buffer->get(), 0, mapped_size);
  if (!dst) return with_label("buffer", label, "could not be mapped at creation");
  std::memcpy(dst, data, size);
  // Zeroes the padding that memcpy did not fill, for example bytes 10 and 11 when size is 10.
  if (mapped_size > size) std::memset(static_cast<char*>(dst) + size, 0, mapped_size - size);
  wgpuBufferUnmap(buffer->get());
  // A buffer without MapWrite has its contents copied in by a staged write at unmap. Those
  // mapped_size bytes are charged to the device, and the charge may trigger a flush submission.
  if (!(usage & WGPUBufferUsage_MapWrite)) charge_staged_fill(device, mapped_size);
  return buffer;
}

Expected<BindGroup> create_bind_group(WGPUDevice device, std::string_view label, WGPUBindGroupLayout layout,
                                      std::span<const WGPUBindGroupEntry> entries) {
  // The native library aborts on an entry without a resource.
  for (const WGPUBindGroupEntry& e : entries)
    if (!e.buffer && !e.sampler && !e.textureView && !e.nextInChain)
      return with_label("bind group", label, "binding " + std::to_string(e.binding) + " has no resource");
  // Reached only when every entry names a buffer, sampler or view, or carries a chained struct.
  // entryCount comes from the span, so it always matches entries.
  WGPUBindGroupDescriptor desc{};
  desc.label = sv(label);
  desc.layout = layout;
  desc.entryCount = entries.size();
  desc.entries = entries.data();
  ErrorScope scope(device);
  BindGroup g(wgpuDeviceCreateBindGroup(device, &desc));
  if (auto e = scope.finish()) return with_label("bind group", label, e->message);
  if (!g) return with_label("bind group", label, "no bind group returned");
  return g;
}

Expected<ShaderModule> create_shader_module(WGPUDevice device, std::string_view label, std::string_view wgsl) {
  // An empty source is refused before the driver is called. The WGSL text is passed through the
  // chain on nextInChain.
  if (wgsl.empty()) return with_label("shader module", label, "empty WGSL source");
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = sv(wgsl);
  WGPUShaderModuleDescriptor desc{};
  desc.nextInChain = &source.chain;
  desc.label = sv(label);
  ErrorScope scope(device);
  ShaderModule m(wgpuDeviceCreateShaderModule(device, &desc));
  if (auto e = scope.finish()) return with_label("shader module", label, e->message);
  if (!m) return with_label("shader module", label, "no module returned");
  return m;
}

Expected<Sampler> create_sampler(WGPUDevice device, const WGPUSamplerDescriptor& desc) {
  // The label is copied into a std::string before creation so the error text can use it.
  const std::string label = to_string(desc.label);
  ErrorScope scope(device);
  Sampler sampler(wgpuDeviceCreateSampler(device, &desc));
  if (auto e = scope.finish()) return with_label("sampler", label, e->message);
  if (!sampler) return with_label("sampler", label, "no sampler returned");
  return sampler;
}

Expected<CommandEncoder> create_command_encoder(WGPUDevice device, std::string_view label) {
  WGPUCommandEncoderDescriptor desc{};
  desc.label = sv(label);
  // No error scope is used here; only a null encoder is an error.
  CommandEncoder e(wgpuDeviceCreateCommandEncoder(device, &desc));
  if (!e) return with_label("command encoder", label, "no encoder returned");
  return e;
}

// The encoder is taken by value, so the caller's encoder is consumed whether or not finish
// succeeds.
Expected<CommandBuffer> finish(WGPUDevice device, CommandEncoder encoder) {
  ErrorScope scope(device);
  WGPUCommandBufferDescriptor desc{};
  CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &desc));
  // The scope's Error is returned as it stands, with no label prefix.
  if (auto e = scope.finish()) return *e;
  if (!commands) return Error{"no command buffer returned"};
  return commands;
}

void submit_pending_writes(WGPUDevice device, WGPUQueue queue) {
  // Submitting zero command buffers through submit_commands also resets the device's staged byte
  // count. The non-waiting poll then lets queued completion callbacks fire.
  submit_commands(queue, 0, nullptr);
  wgpuDevicePoll(device, false, nullptr);
}

void record_compute_pass(WGPUCommandEncoder encoder, std::string_view label, WGPUComputePipeline pipeline,
                         WGPUBindGroup group, uint32_t groups_x, uint32_t groups_y) {
  WGPUComputePassDescriptor desc{};
  desc.label = sv(label);
  // The pass is ended before its handle goes out of scope. The dispatch's z count is always 1.
  ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder, &desc));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
  wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups_x, groups_y, 1);
  wgpuComputePassEncoderEnd(pass.get());
}

Status submit(WGPUDevice device, WGPUQueue queue, CommandEncoder encoder) {
  check_not_forked();
  // The fork check comes first. When encoding failed, nothing is submitted and the finish Error is
  // returned.
  auto commands = finish(device, std::move(encoder));
  if (!commands) return commands.error();
  // raw is borrowed; commands keeps ownership until the function returns.
  WGPUCommandBuffer raw = commands->get();
  submit_commands(queue, 1, &raw);
  return {};
}

Status write_texture_2d(WGPUDevice device, WGPUQueue queue, WGPUTexture texture, const void* data, size_t size,
                        uint32_t bytes_per_row, uint32_t width, uint32_t height, uint32_t layer,
                        uint32_t mip_level) {
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = texture;
  dst.mipLevel = mip_level;
  // The z origin selects the array layer. rowsPerImage equals height and the extent's depth is 1,
  // so exactly one layer is written.
  dst.origin = {0, 0, layer};
  dst.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.offset = 0;
  layout.bytesPerRow = bytes_per_row;
  layout.rowsPerImage = height;
  WGPUExtent3D extent{width, height, 1};
  ErrorScope scope(device);
  // write_texture charges size bytes to the queue's device and may submit. The surrounding scope
  // reports validation errors from the write itself.
  write_texture(queue, &dst, data, size, &layout, &extent);
  if (auto e = scope.finish()) return *e;
  return {};
}

}  // namespace mervane::gpu
