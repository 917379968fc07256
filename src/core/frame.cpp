/*
 * Turns a GPU-held Frame into a file or bytes. The format picks the route: 8-bit RGBA goes to PNG
 * through a tight readback, and Rgba16Float goes to EXR through an HDR readback. Extension checks
 * come first, and each error carries a Value or Runtime kind for the Python side.
 */
#include "core/frame.hpp"

#include "core/file_extension.hpp"
#include "core/readback.hpp"
#include "gpu/names.hpp"
#include "util/exr_writer.hpp"
#include "util/png_writer.hpp"

namespace mervane {
namespace {

bool is_rgba8(WGPUTextureFormat f) {
  return f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_RGBA8UnormSrgb;
}

// Value marks rejected arguments such as a wrong format or extension, while Runtime marks readback
// and write failures.
FrameError value_error(std::string m) { return {FrameError::Kind::Value, std::move(m)}; }
FrameError runtime_error(std::string m) { return {FrameError::Kind::Runtime, std::move(m)}; }

Result<std::vector<uint8_t>, FrameError> read_rgba8(const Frame& f) {
  // Reads back in the frame's own format; both 8-bit formats give four bytes per pixel.
  auto bytes = read_texture_tight(f.device.get(), f.queue.get(), f.texture.get(), f.width, f.height, f.format);
  if (!bytes) return runtime_error("readback failed: " + bytes.error().chain());
  return std::move(bytes).value();
}

}  // namespace

Result<void, FrameError> save_frame(const Frame& frame, const std::string& path) {
  if (is_rgba8(frame.format)) {
    // "out.jpg" fails with "got .jpg", while "out", which has no extension, passes and is written
    // as PNG.
    if (auto ext = extension_mismatch(path, "png"))
      return value_error("expected .png extension for RGBA8 frame save, got ." + *ext);
    auto bytes = read_rgba8(frame);
    if (!bytes) return std::move(bytes).error();
    std::vector<uint8_t>& rgba = *bytes;
    // Alpha is forced opaque here, whereas frame_rgba8 keeps the stored alpha.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto written = write_png_rgba8(path, rgba, frame.width, frame.height, PngCompression::Fast, PngFilter::None);
    if (!written) return runtime_error("failed to write PNG: " + written.error().chain());
    return {};
  }
  // Rgba16Float frames are read back as floats rather than bytes.
  if (frame.format == WGPUTextureFormat_RGBA16Float) {
    if (auto ext = extension_mismatch(path, "exr"))
      return value_error("expected .exr extension for RGBA16F frame save, got ." + *ext);
    auto floats = read_hdr_texture(frame.device.get(), frame.queue.get(), frame.texture.get(), frame.width,
                                   frame.height);
    if (!floats) return runtime_error("HDR readback failed: " + floats.error());
    auto written = write_exr_rgba(path, frame.width, frame.height, *floats, "beauty");
    if (!written) return runtime_error("failed to write EXR: " + written.error().chain());
    return {};
  }
  return value_error("unsupported texture format for save: " + gpu::texture_format_name(frame.format));
}

Result<std::vector<uint8_t>, FrameError> frame_rgba8(const Frame& frame) {
  // 16-bit float frames are refused before any readback.
  if (frame.format == WGPUTextureFormat_RGBA16Float)
    return runtime_error("to_numpy for RGBA16F frames is not implemented yet");
  if (!is_rgba8(frame.format))
    return value_error("unsupported texture format for numpy conversion: " +
                       gpu::texture_format_name(frame.format));
  auto bytes = read_rgba8(frame);
  if (!bytes) return std::move(bytes).error();
  // The readback must hold exactly width * height * 4 bytes; a 640x480 frame needs 1228800, and
  // any other length is an error.
  if (bytes->size() != size_t(frame.width) * frame.height * 4)
    return runtime_error("failed to reshape RGBA buffer into numpy array");
  return std::move(bytes).value();
}

std::string frame_repr(const Frame& frame) {
  return "Frame(width=" + std::to_string(frame.width) + ", height=" + std::to_string(frame.height) +
         ", format=" + gpu::texture_format_name(frame.format) + ")";
}

}  // namespace mervane
