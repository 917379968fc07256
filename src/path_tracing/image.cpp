/*
 * Turns path-tracer output into RGBA8 bytes and checks image sizes before any GPU work. The
 * fallback gradient is built entirely on the CPU. The read-back goes through read_hdr_texture,
 * then rgba8_from_linear, which quantizes each colour channel with quantize_channel. Both size
 * checks share side_problem and differ only in the limit and the name they print.
 */
#include "path_tracing/image.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/readback.hpp"
#include "gpu/device.hpp"

namespace mervane::path_tracing {

Rgba8 fallback_gradient_rgba(uint32_t width, uint32_t height) {
  // width x height x 4 can wrap 64 bits (2^31 x 2^31): refuse it rather than
  // fill rows past a short buffer.
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels > Rgba8().max_size() / 4) throw std::bad_alloc();
  Rgba8 out(pixels * 4, 0);
  // The divisor is at least 1, so a one-row image does not divide by zero. For height 3: denom is
  // 2 and height / 2 is 1. Row 0 has t = 1 and gets upper = 255. Row 1 has t = 0.5 and gets lower
  // = 60. Row 2 has t = 0 and gets lower = 120.
  const float denom = std::max(static_cast<float>(height) - 1.0f, 1.0f);
  for (uint32_t j = 0; j < height; ++j) {
    const float t = 1.0f - static_cast<float>(j) / denom;
    const auto upper = static_cast<uint8_t>(std::clamp(t * 200.0f + 55.0f, 0.0f, 255.0f));
    const auto lower = static_cast<uint8_t>(std::clamp((1.0f - t) * 120.0f, 0.0f, 255.0f));
    const uint8_t v = j < height / 2 ? upper : lower;
    // Integer halves and thirds of v fill red and blue. v = 255 gives (127, 255, 85, 255).
    const uint8_t pixel[4] = {static_cast<uint8_t>(v / 2), v, static_cast<uint8_t>(v / 3), 255};
    uint8_t* row = out.data() + static_cast<size_t>(j) * width * 4;
    for (uint32_t i = 0; i < width; ++i) std::copy(pixel, pixel + 4, row + static_cast<size_t>(i) * 4);
  }
  return out;
}

uint8_t quantize_channel(float v) {
  if (std::isnan(v)) return 0;
  // Without the NaN test, NaN would pass through std::clamp unchanged. The + 0.5 makes truncation
  // round to nearest: 0.5 gives 127.5 + 0.5, which is 128.
  return static_cast<uint8_t>(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f));
}

Rgba8 rgba8_from_linear(const std::vector<float>& rgba, uint32_t width, uint32_t height) {
  // rgba must hold at least width x height x 4 floats. The input alpha is never read.
  const size_t pixels = static_cast<size_t>(width) * height;
  Rgba8 out(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) out[i * 4 + c] = quantize_channel(rgba[i * 4 + c]);
    out[i * 4 + 3] = 255;
  }
  return out;
}

Result<Rgba8, std::string> readback_pt_output(WGPUDevice device, WGPUQueue queue, WGPUTexture texture,
                                              uint32_t width, uint32_t height) {
  auto rgba = read_hdr_texture(device, queue, texture, width, height);
  if (!rgba) return std::move(rgba).error();
  return rgba8_from_linear(rgba.value(), width, height);
}

namespace {

std::optional<std::string> side_problem(uint32_t width, uint32_t height, uint32_t limit, const char* limit_name) {
  // A side equal to the limit passes. Each side is tested against the limit on its own.
  if (width <= limit && height <= limit) return std::nullopt;
  return "image size " + std::to_string(width) + "x" + std::to_string(height) + " exceeds the " + limit_name +
         " of " + std::to_string(limit) + " pixels per side";
}

}  // namespace

std::optional<std::string> image_size_problem(WGPUDevice device, uint32_t width, uint32_t height) {
  return side_problem(width, height, gpu::device_limits(device).maxTextureDimension2D, "GPU limit");
}

std::optional<std::string> cpu_image_size_problem(uint32_t width, uint32_t height) {
  return side_problem(width, height, kMaxCpuImageSide, "limit");
}

}  // namespace mervane::path_tracing
