#include "core/aov_frame.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/readback.hpp"
#include "util/format.hpp"
#include "util/png_writer.hpp"

namespace mervane {
namespace {

const char* missing_text(AovKind kind) {
  switch (kind) {
    case AovKind::Albedo: return "Albedo AOV not available";
    case AovKind::Normal: return "Normal AOV not available";
    case AovKind::Depth: return "Depth AOV not available";
  }
  return "";
}

const char* file_suffix(AovKind kind) {
  switch (kind) {
    case AovKind::Albedo: return "_albedo.png";
    case AovKind::Normal: return "_normal.png";
    case AovKind::Depth: return "_depth.png";
  }
  return "";
}

}  // namespace

const gpu::Texture& AovFrame::texture(AovKind kind) const {
  switch (kind) {
    case AovKind::Normal: return normal;
    case AovKind::Depth: return depth;
    case AovKind::Albedo: break;
  }
  return albedo;
}

AovResult save_aov(const AovFrame& frame, AovKind kind, const std::string& path) {
  const gpu::Texture& texture = frame.texture(kind);
  if (!texture) return std::string(missing_text(kind));
  auto pixels = read_texture_tight(frame.device.get(), frame.queue.get(), texture.get(), frame.width, frame.height,
                                   WGPUTextureFormat_RGBA8Unorm);
  if (!pixels) return "readback failed: " + pixels.error().chain();
  std::vector<uint8_t>& rgba = pixels.value();
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  auto written = write_png_rgba8(path, rgba, frame.width, frame.height, PngCompression::Fast, PngFilter::None);
  if (!written) return "failed to write PNG: " + written.error().chain();
  return {};
}

AovResult save_all_aovs(const AovFrame& frame, const std::string& output_dir, const std::string& base_name) {
  const std::filesystem::path dir(output_dir);
  // The file functions would stop at an embedded NUL and use another folder.
  if (output_dir.find('\0') != std::string::npos)
    return std::string("failed to create directory: folder name contained an unexpected NUL byte");
  if (!output_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      const std::string os_text = ec.category() == std::generic_category() || ec.category() == std::system_category()
                                      ? IoError::from_errno(ec.value()).message
                                      : ec.message();
      return "failed to create directory: " + os_text;
    }
  }
  for (AovKind kind : {AovKind::Albedo, AovKind::Normal, AovKind::Depth}) {
    if (!frame.has(kind)) continue;
    const std::string path = (dir / (base_name + file_suffix(kind))).string();
    if (AovResult r = save_aov(frame, kind, path); !r) return r;
  }
  return {};
}

std::string aov_frame_repr(const AovFrame& frame) {
  std::string out = "AovFrame(width=" + std::to_string(frame.width) + ", height=" + std::to_string(frame.height);
  out += ", albedo=";
  out += fmt::boolean(frame.has(AovKind::Albedo));
  out += ", normal=";
  out += fmt::boolean(frame.has(AovKind::Normal));
  out += ", depth=";
  out += fmt::boolean(frame.has(AovKind::Depth));
  out += ")";
  return out;
}

}  // namespace mervane
