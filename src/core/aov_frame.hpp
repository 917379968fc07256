#pragma once
// The auxiliary outputs of one render (albedo, normal, depth), each an
// optional single-sample Rgba8Unorm texture of one size, saved as 8-bit PNG
// files with alpha forced to 255.
#include <cstdint>
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane {

enum class AovKind { Albedo, Normal, Depth };

struct AovFrame {
  gpu::Texture albedo;  // null when absent
  gpu::Texture normal;
  gpu::Texture depth;
  gpu::Device device;
  gpu::Queue queue;
  uint32_t width = 0;
  uint32_t height = 0;

  const gpu::Texture& texture(AovKind kind) const;
  bool has(AovKind kind) const { return static_cast<bool>(texture(kind)); }
};

// Errors are the full texts Python shows (all RuntimeError):
// "Albedo AOV not available", "readback failed: <chain>",
// "failed to write PNG: <chain>" (naming the file),
// "failed to create directory: <output_dir>: <OS text>".
using AovResult = Result<void, std::string>;

// Writes one output as PNG to `path` (no extension check).
AovResult save_aov(const AovFrame& frame, AovKind kind, const std::string& path);

// Creates `output_dir` with its parents ("" is the current directory) and
// writes <base_name>_albedo.png, _normal.png, _depth.png for the present
// outputs, in that order; stops at the first failure. When nothing was
// written, the folders this call made are removed again (those still empty).
AovResult save_all_aovs(const AovFrame& frame, const std::string& output_dir, const std::string& base_name);

// "AovFrame(width=640, height=480, albedo=true, normal=false, depth=false)"
std::string aov_frame_repr(const AovFrame& frame);

}  // namespace mervane
