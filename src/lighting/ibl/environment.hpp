#pragma once
// The environment of an IblRenderer: an equirectangular float image, fitted
// under the device's 2-D texture limit, uploaded as half floats and turned
// into the environment cube on the GPU.
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/error.hpp"
#include "lighting/ibl/renderer.hpp"

namespace mervane::ibl {

// Uploads `data` (width * height * 3 or * 4 floats, top row first) and
// converts it into a cube of `base_resolution`; records the input size for
// the cache key and marks the derived maps stale. On an error the renderer
// is left as it was.
Status upload_environment(IblRenderer& r, WGPUDevice device, WGPUQueue queue, std::span<const float> data,
                          uint32_t width, uint32_t height);

// The 16 x 8 RGB gradient used when no environment was given.
struct DefaultEnvironment {
  std::vector<float> data;
  uint32_t width = 16;
  uint32_t height = 8;
};
DefaultEnvironment default_environment();

// Nearest-neighbour resampling of an interleaved float image.
std::vector<float> resample_nearest(std::span<const float> data, uint32_t src_width, uint32_t src_height,
                                    uint32_t dst_width, uint32_t dst_height, uint32_t channels);

// Half-float RGBA rows (width * 8 bytes) laid out with a pitch that is a
// multiple of 256 bytes; the pitch comes back in `pitch`.
std::vector<uint8_t> pad_texture_rows(std::vector<uint8_t> bytes, uint32_t width, uint32_t height, uint32_t& pitch);

// Writes tightly packed half-float RGBA rows (width * 8 bytes each) into
// (mip, layer) of a texture, re-laying the rows only when their length is
// not a multiple of 256 bytes.
gpu::Status write_half_rows(WGPUDevice device, WGPUQueue queue, WGPUTexture texture, std::span<const uint8_t> texels,
                            uint32_t width, uint32_t height, uint32_t layer = 0, uint32_t mip = 0);

// The size an image is fitted to under a 2-D texture limit.
struct FittedSize {
  uint32_t width;
  uint32_t height;
};
FittedSize fit_to_limit(uint32_t width, uint32_t height, uint32_t limit);

}  // namespace mervane::ibl
