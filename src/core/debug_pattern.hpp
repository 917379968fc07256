#pragma once
// The debug pattern: the smallest complete render (one shader, one pipeline,
// one texture, one pass) into an Rgba8UnormSrgb frame. Pixel (x, y) holds the
// sRGB encodings of red (x & 255) / 255, green (y & 255) / 255, blue 64/255
// and alpha 255.
#include <cstdint>
#include <string>

#include "core/frame.hpp"
#include "core/gpu_context.hpp"
#include "util/error.hpp"

namespace mervane {

// Renders on `ctx` and waits for the device. Errors (without the caller's
// prefix): "pattern size must be positive", a size above the device limit,
// or the GPU layer's error for the failing step.
Result<Frame, std::string> render_debug_pattern(const GpuContext& ctx, uint32_t width, uint32_t height);

}  // namespace mervane
