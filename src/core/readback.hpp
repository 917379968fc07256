#pragma once
// Texture read-back: the one general way to bring a texture's pixels to the
// CPU. Blocks the calling thread until the device has finished all work
// submitted so far, then maps a staging buffer and repacks its 256-byte
// aligned rows.
//
//   auto bytes = read_texture_tight(frame.device.get(), frame.queue.get(), frame.texture.get(),
//                                   w, h, WGPUTextureFormat_RGBA8UnormSrgb);
//   if (!bytes) raise_runtime_error("readback failed: " + bytes.error().chain());
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "util/error_chain.hpp"
#include "webgpu.h"

namespace mervane {

// Rows top to bottom, exactly width x texel size bytes each, channels as
// stored (BGRA stays BGRA; Rgba16Float as little-endian halves). Accepted:
// Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb, Rgba16Float; the
// texture must be single-sample, have copy-source usage and hold the
// rectangle (0, 0)..(width, height) in mip 0, layer 0.
// `buffer_label` and `encoder_label` name the staging buffer and the copy's encoder.
ChainResult<std::vector<uint8_t>> read_texture_tight(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                     uint32_t width, uint32_t height, WGPUTextureFormat format,
                                                     std::string_view buffer_label = "mervane-readback-staging",
                                                     std::string_view encoder_label = "mervane-readback-encoder");

// The half-float read-back of an Rgba16Float texture: width x height x 4
// floats, rows top to bottom. The error is a message text
// ("Buffer mapping failed: <GPU layer's text>").
Result<std::vector<float>, std::string> read_hdr_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                         uint32_t width, uint32_t height);

// Copies mip 0 of `texture` from (0, 0), width x height texels, into a new
// map-read staging buffer with rows `padded_row` bytes apart (a multiple of
// 256), and waits until the device has finished the copy.
gpu::Expected<gpu::Buffer> copy_texture_to_staging(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                   uint32_t width, uint32_t height, uint32_t padded_row,
                                                   std::string_view buffer_label, std::string_view encoder_label);

// Exact IEEE 754 half to single widening (signed zeros, subnormals,
// infinities; NaNs made quiet).
float half_to_float(uint16_t h);

// Bytes per row of a texture-to-buffer copy: `unpadded` rounded up to 256.
inline uint64_t padded_bytes_per_row(uint64_t unpadded) { return (unpadded + 255) / 256 * 256; }

// `rows` rows of `tight_row` bytes, each taken from the start of a
// `padded_row`-byte row of `src` (padded_row >= tight_row).
std::vector<uint8_t> unpad_rows(const uint8_t* src, uint64_t padded_row, uint64_t tight_row, uint32_t rows);

}  // namespace mervane
