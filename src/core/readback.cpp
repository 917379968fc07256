/*
 * Copies mip 0 of a texture into a mappable staging buffer and reads it back on the CPU. One
 * reader returns tightly packed bytes for RGBA8, BGRA8 or RGBA16Float; the other returns floats
 * converted from RGBA16Float halves. Both use copy_texture_to_staging, which submits the copy and
 * waits for the device to go idle, then map the buffer synchronously, strip row padding and unmap
 * before returning. The row pitch comes from padded_bytes_per_row and is narrowed to uint32_t for
 * the copy, so each reader first rejects pitches that would not fit.
 */
#include "core/readback.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/handle.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"

namespace mervane {
namespace {

// Bytes per texel for the formats the tight reader accepts; 0 marks every other format as
// unsupported.
uint32_t accepted_texel_size(WGPUTextureFormat f) {
  switch (f) {
    case WGPUTextureFormat_RGBA8Unorm:
    case WGPUTextureFormat_RGBA8UnormSrgb:
    case WGPUTextureFormat_BGRA8Unorm:
    case WGPUTextureFormat_BGRA8UnormSrgb: return 4;
    case WGPUTextureFormat_RGBA16Float: return 8;
    default: return 0;
  }
}

}  // namespace

gpu::Expected<gpu::Buffer> copy_texture_to_staging(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                   uint32_t width, uint32_t height, uint32_t padded_row,
                                                   std::string_view buffer_label, std::string_view encoder_label) {
  // Computed in 64 bits, so padded_row x height cannot wrap for any uint32_t inputs.
  uint64_t staging_size = uint64_t(padded_row) * height;
  auto buffer = gpu::create_buffer(device, buffer_label, staging_size,
                                   WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error();
  auto encoder = gpu::create_command_encoder(device, encoder_label);
  if (!encoder) return encoder.error();

  WGPUTexelCopyTextureInfo src{};
  src.texture = texture;
  src.mipLevel = 0;
  src.origin = {0, 0, 0};
  src.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo dst{};
  dst.buffer = buffer->get();
  dst.layout.offset = 0;
  dst.layout.bytesPerRow = padded_row;
  dst.layout.rowsPerImage = height;
  WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder->get(), &src, &dst, &extent);
  // A failed submission returns its error, and the staging buffer is not handed out.
  if (auto sent = gpu::submit(device, queue, std::move(encoder).value()); !sent) return sent.error();
  // Waiting here means the copy has finished by the time the buffer is returned, so callers can
  // map it at once.
  gpu::wait_idle(device);
  return std::move(buffer).value();
}

ChainResult<std::vector<uint8_t>> read_texture_tight(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                     uint32_t width, uint32_t height, WGPUTextureFormat format,
                                                     std::string_view buffer_label, std::string_view encoder_label) {
  // The checks run in this order: positive size, one sample, the texture's real format equal to
  // the requested one, then a supported format. A format mismatch is therefore reported before an
  // unsupported format.
  if (width == 0 || height == 0) return ErrorChain("readback size must be positive");
  uint32_t samples = wgpuTextureGetSampleCount(texture);
  if (samples != 1)
    return ErrorChain("readback requires single-sample texture (sample_count=1), got " + std::to_string(samples));
  WGPUTextureFormat actual = wgpuTextureGetFormat(texture);
  if (actual != format)
    return ErrorChain("texture format mismatch: texture=" + gpu::texture_format_name(actual) +
                      ", requested=" + gpu::texture_format_name(format));
  uint32_t texel = accepted_texel_size(format);
  if (texel == 0)
    return ErrorChain("read_texture_tight only supports RGBA8/BGRA8/RGBA16F formats, got " +
                      gpu::texture_format_name(format));
  // Example: width 100 in RGBA8 is 400 bytes per row before padding.
  uint64_t unpadded = uint64_t(width) * texel;
  // 4294967040 is 2^32 - 256. The bound is tested on the row before padding, and the padded value
  // is narrowed to uint32_t for the copy.
  if (unpadded > 4294967040ull) return ErrorChain("padded bytes per row exceeds u32::MAX");
  uint64_t padded = padded_bytes_per_row(unpadded);

  auto staging = copy_texture_to_staging(device, queue, texture, width, height, static_cast<uint32_t>(padded),
                                         buffer_label, encoder_label);
  if (!staging) return ErrorChain(staging.error().message);
  WGPUBuffer buffer = staging->get();
  uint64_t staging_size = padded * height;

  gpu::MapOutcome mapped = gpu::map_buffer(device, buffer, WGPUMapMode_Read, 0, staging_size);
  // A mapping whose callback never ran gets its own message; other failures pass the mapper's
  // message through.
  if (mapped.kind == gpu::MapOutcome::Kind::NoCallback) return ErrorChain("map_async callback channel dropped");
  if (!mapped.ok()) return ErrorChain(mapped.message);

  const auto* src = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, staging_size));
  // Once the buffer is mapped, every return path unmaps it, this one included.
  if (!src) {
    wgpuBufferUnmap(buffer);
    return ErrorChain("mapped range of the readback staging buffer is not available");
  }
  // The rows are copied out before unmapping, because the mapped range is no longer readable after
  // wgpuBufferUnmap.
  std::vector<uint8_t> out = unpad_rows(src, padded, unpadded, height);
  wgpuBufferUnmap(buffer);
  return out;
}

std::vector<uint8_t> unpad_rows(const uint8_t* src, uint64_t padded_row, uint64_t tight_row, uint32_t rows) {
  // The output is exactly tight_row x rows bytes.
  std::vector<uint8_t> out(tight_row * rows);
  // With no padding the rows are contiguous and one copy suffices; otherwise each row skips the
  // padding. Example: padded 512, tight 400 and 3 rows give 1200 bytes, read from offsets 0, 512
  // and 1024.
  if (padded_row == tight_row) {
    std::memcpy(out.data(), src, out.size());
  } else {
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(out.data() + tight_row * y, src + padded_row * y, tight_row);
  }
  return out;
}

Result<std::vector<float>, std::string> read_hdr_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                         uint32_t width, uint32_t height) {
  // The pitch assumes 8 bytes per texel, four 16-bit halves. Unlike the tight reader, the bound
  // here is tested after padding.
  uint64_t row_pitch = padded_bytes_per_row(uint64_t(width) * 8);
  if (row_pitch > 4294967040ull) return std::string("padded bytes per row exceeds u32::MAX");
  auto staging = copy_texture_to_staging(device, queue, texture, width, height, static_cast<uint32_t>(row_pitch),
                                         "hdr_staging_buffer", "hdr_copy_encoder");
  if (!staging) return staging.error().message;
  WGPUBuffer buffer = staging->get();
  uint64_t staging_size = row_pitch * height;

  gpu::MapOutcome mapped = gpu::map_buffer(device, buffer, WGPUMapMode_Read, 0, staging_size);
  // Unlike read_texture_tight, a callback that never ran throws std::runtime_error instead of
  // returning an error.
  if (mapped.kind == gpu::MapOutcome::Kind::NoCallback)
    throw std::runtime_error("HDR readback: the mapping callback never ran");
  if (!mapped.ok()) return "Buffer mapping failed: " + mapped.message;

  const auto* src = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, staging_size));
  if (!src) {
    wgpuBufferUnmap(buffer);
    return std::string("Buffer mapping failed: mapped range is not available");
  }
  // Four floats per texel, with rows stored without padding.
  std::vector<float> out(size_t(width) * height * 4);
  float* dst = out.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + row_pitch * y;
    for (size_t i = 0; i < size_t(width) * 4; ++i) {
      // Each half is read as two bytes, low byte first (little-endian).
      uint16_t h = static_cast<uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
      *dst++ = half_to_float(h);
    }
  }
  wgpuBufferUnmap(buffer);
  return out;
}

// Converts an IEEE 754 half to a float bit by bit. The sign moves from bit 15 to bit 31, the 5-bit
// exponent is rebiased from 15 to 127, and the 10-bit mantissa moves up 13 bits. Example: 0x3C00
// has exponent 15 and mantissa 0, giving bits 0x3F800000, which is 1.0.
float half_to_float(uint16_t h) {
  uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1Fu;
  uint32_t mant = h & 0x3FFu;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Shifts the mantissa until its implicit bit (0x400) is set, counting the shifts in e.
      // Example: mant 1 needs ten shifts, so e ends at 9 and the exponent is 127 - 15 - 9 = 103,
      // giving 2^-24, the smallest half subnormal.
      int e = -1;
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400u) == 0);
      bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mant & 0x3FFu) << 13);
    }
  } else if (exp == 0x1F) {
    // Infinity keeps exponent 255 with mantissa 0; any NaN payload is shifted into place and the
    // quiet bit is set.
    bits = sign | 0x7F800000u | (mant << 13);
    if (mant) bits |= 0x00400000u;  // quiet NaN
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(bits);
}

}  // namespace mervane
