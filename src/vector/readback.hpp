#pragma once
// Read-back of the vector render targets into tight host arrays: rows top
// to bottom, 4-byte texels as stored (sRGB-encoded for an sRGB target). The
// errors are the RuntimeError texts the Python functions raise: the caller's
// cancelled text, "map_async error: <GPU text>", or "Readback error: ..."
// when the copy itself fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "webgpu.h"

namespace mervane::vector {

struct ReadLabels {
  const char* copy;       // copy encoder
  const char* read;       // staging buffer
  const char* cancelled;  // the error when the mapping never completes
};

// Maps `size` bytes of `buffer` for reading and waits (bounded) for the outcome.
Result<void, std::string> wait_for_buffer_map(WGPUDevice device, WGPUBuffer buffer, uint64_t size,
                                              std::string_view cancelled);

// width x height x 4 bytes of an Rgba8UnormSrgb (or other 4-byte) target.
Result<std::vector<uint8_t>, std::string> read_rgba8_texture(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                                             uint32_t width, uint32_t height, const ReadLabels& labels);
// width x height ids of an R32Uint target.
Result<std::vector<uint32_t>, std::string> read_r32uint_texture(WGPUDevice device, WGPUQueue queue,
                                                                WGPUTexture texture, uint32_t width, uint32_t height,
                                                                const ReadLabels& labels);

}  // namespace mervane::vector
