#pragma once
// A rendered image that stays on the GPU until asked for: the texture with
// the device and queue it belongs to, its format and size. Renderers hand one
// to Python with new_frame_object ("py/core/frame.hpp"); the Frame owns the
// texture from then on (keep no other handle to it).
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane {

struct Frame {
  gpu::Texture texture;  // single-sample; mip 0 holds the picture; copy-source usage
  gpu::Device device;
  gpu::Queue queue;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;  // the texture's own format
  uint32_t width = 0;
  uint32_t height = 0;
};

// A failed Frame operation with the Python exception family it maps to.
struct FrameError {
  enum class Kind { Value, Runtime };
  Kind kind = Kind::Runtime;
  std::string message;  // the full text Python shows
};

// Saves the frame: 8-bit RGBA frames as PNG (alpha forced to 255, fast
// compression, no row filter), Rgba16Float frames as EXR (beauty.R/G/B/A).
// Format and extension checks run before any GPU work or file access.
Result<void, FrameError> save_frame(const Frame& frame, const std::string& path);

// The tightly packed RGBA8 bytes of an 8-bit frame, alpha as stored.
Result<std::vector<uint8_t>, FrameError> frame_rgba8(const Frame& frame);

// "Frame(width=1920, height=1080, format=Rgba8UnormSrgb)"
std::string frame_repr(const Frame& frame);

}  // namespace mervane
