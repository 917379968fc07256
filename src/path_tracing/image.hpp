#pragma once
// Images of the path tracers: the fallback gradient returned when the GPU
// cannot render, the read-back of the rgba16float output to RGBA8 bytes and
// the size check made before any GPU object exists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "webgpu.h"

namespace mervane::path_tracing {

using Rgba8 = std::vector<uint8_t>;

// width x height RGBA8 pixels: a green gradient, bright at the top, dark from
// row height / 2 on, rising towards the bottom; alpha 255. Empty for a zero side.
// Throws std::bad_alloc when the byte count does not fit in memory.
Rgba8 fallback_gradient_rgba(uint32_t width, uint32_t height);

// One output channel as a byte: clamp to [0, 1], x 255 + 0.5, truncated;
// NaN gives 0.
uint8_t quantize_channel(float v);

// RGB of width x height RGBA float pixels as bytes; alpha 255.
Rgba8 rgba8_from_linear(const std::vector<float>& rgba, uint32_t width, uint32_t height);

// The rgba16float output texture read back as RGBA8 bytes, rows top to
// bottom. The error is the mapping's message.
Result<Rgba8, std::string> readback_pt_output(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                              uint32_t width, uint32_t height);

// "image size <w>x<h> exceeds the GPU limit of <n> pixels per side" when a
// side is above the device's maxTextureDimension2D.
std::optional<std::string> image_size_problem(WGPUDevice device, uint32_t width, uint32_t height);

// The side limit of images made on the CPU (the sphere tracer, the fallback
// image): the texture limit devices commonly offer.
inline constexpr uint32_t kMaxCpuImageSide = 16384;

// "image size <w>x<h> exceeds the limit of <n> pixels per side" when a side
// is above kMaxCpuImageSide.
std::optional<std::string> cpu_image_size_problem(uint32_t width, uint32_t height);

}  // namespace mervane::path_tracing
