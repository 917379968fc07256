/*
 * Copies a 4-byte-per-texel render target into a staging buffer, maps the buffer for reading with
 * a bounded wait, and strips the row padding into a tight host array. read_tight does the work for
 * both the RGBA8 and the R32Uint reader, which differ only in element type and elements per texel.
 * wait_for_buffer_map turns the map outcome into the caller's cancelled text or a map_async error.
 */
#include "vector/readback.hpp"

#include <cstring>

#include "core/readback.hpp"
#include "gpu/device.hpp"

namespace mervane::vector {
namespace {

// The texels as a tight vector of width * height * per_texel elements.
template <class T>
Result<std::vector<T>, std::string> read_tight(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                               uint32_t width, uint32_t height, const ReadLabels& labels,
                                               size_t per_texel) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4);
  // Every supported format has 4 bytes per texel, so a tight row is width * 4 bytes; for example,
  // width 10 gives 40, which padded_bytes_per_row widens for the copy.
  const uint64_t row = uint64_t(width) * 4;
  const uint64_t padded = padded_bytes_per_row(row);
  // The copy takes bytes per row as a u32, so a wider padded row is refused before any GPU work.
  if (padded > UINT32_MAX) return RenderError::readback("bytes per row exceed u32::MAX").display();
  auto staging = copy_texture_to_staging(device, queue, texture, width, height, static_cast<uint32_t>(padded),
                                         labels.read, labels.copy);
  if (!staging) return RenderError::readback(staging.error().message).display();
  const uint64_t size = padded * height;
  if (auto mapped = wait_for_buffer_map(device, staging->get(), size, labels.cancelled); !mapped)
    return mapped.error();
  // A null range is reported with the cancelled text after unmapping, as if the mapping never
  // completed.
  const auto* src = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(staging->get(), 0, size));
  if (!src) {
    wgpuBufferUnmap(staging->get());
    return std::string(labels.cancelled);
  }
  // The count is in elements, not bytes: per_texel 4 for bytes or 1 for 32-bit ids both make width
  // * height * 4 bytes, which matches row * height.
  std::vector<T> out(size_t(width) * height * per_texel);
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // Each row is read from its padded offset in the staging buffer and written at its tight offset,
  // so the tail padding is dropped.
  for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + row * y, src + padded * y, row);
  wgpuBufferUnmap(staging->get());
  return out;
}

}  // namespace

Result<void, std::string> wait_for_buffer_map(WGPUDevice device, WGPUBuffer buffer, uint64_t size,
                                              std::string_view cancelled) {
  gpu::MapOutcome outcome = gpu::map_buffer(device, buffer, WGPUMapMode_Read, 0, size);
  switch (outcome.kind) {
    case gpu::MapOutcome::Kind::Mapped: return {};
    // A callback that never arrives within the wait counts as cancellation.
    case gpu::MapOutcome::Kind::NoCallback: return std::string(cancelled);
    case gpu::MapOutcome::Kind::Failed: break;
  }
  return "map_async error: " + outcome.message;
}

Result<std::vector<uint8_t>, std::string> read_rgba8_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                             uint32_t width, uint32_t height,
                                                             const ReadLabels& labels) {
  return read_tight<uint8_t>(device, queue, texture, width, height, labels, 4);
}

Result<std::vector<uint32_t>, std::string> read_r32uint_texture(WGPUDevice device, WGPUQueue queue,
                                                                WGPUTexture texture, uint32_t width, uint32_t height,
                                                                const ReadLabels& labels) {
  return read_tight<uint32_t>(device, queue, texture, width, height, labels, 1);
}

}  // namespace mervane::vector
