/*
 * Saves a render's auxiliary textures as PNG files. Each present output is read back as tight
 * Rgba8Unorm bytes, its alpha is made opaque, and it is written with fast compression. The batch
 * saver first creates the target folder chain and records the folders it made, so that it can
 * remove them again when nothing could be written.
 */
#include "core/aov_frame.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

// Creates `dir` and its missing parents, appending each folder it made to
// `made` (outermost first). Returns 0 or the errno of the failure: an
// existing non-folder on the way is ENOTDIR, a dangling link EEXIST.
int make_directories(const std::filesystem::path& dir, std::vector<std::string>& made) {
  std::filesystem::path prefix;
  // Walks the path one component at a time, so each folder is created after its parent; for
  // example, "a/b/c" tries "a", then "a/b", then "a/b/c".
  for (const auto& part : dir) {
    prefix /= part;
    if (part.empty()) continue;  // a trailing separator
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      made.push_back(prefix.string());
      continue;
    }
    // errno is kept here because the stat call below can overwrite it.
    const int err = errno;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      // A non-folder already sits at this prefix, such as a plain file with the folder's name; an
      // EEXIST from mkdir is reported as ENOTDIR, and other mkdir errors pass through unchanged.
      return err == EEXIST ? ENOTDIR : err;
    }
    // stat failed as well, so a real mkdir error such as EACCES is returned as it is.
    if (err != EEXIST) return err;
    return errno == ENOENT ? EEXIST : errno;
  }
  return 0;
}

// Removes the folders make_directories made, deepest first, while they are
// empty: a folder holding anything, and every folder above it, stays.
void remove_directories(const std::vector<std::string>& made) {
  // rmdir fails on a folder that is not empty, and stopping there keeps every folder above it,
  // since each of them still contains it.
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    if (::rmdir(it->c_str()) != 0) return;
}

}  // namespace

const gpu::Texture& AovFrame::texture(AovKind kind) const {
  switch (kind) {
    case AovKind::Normal: return normal;
    case AovKind::Depth: return depth;
    case AovKind::Albedo: break;
  }
  // Albedo is also what any value outside the three enumerators gets.
  return albedo;
}

AovResult save_aov(const AovFrame& frame, AovKind kind, const std::string& path) {
  const gpu::Texture& texture = frame.texture(kind);
  // An absent output is reported before any GPU readback is attempted.
  if (!texture) return std::string(missing_text(kind));
  auto pixels = read_texture_tight(frame.device.get(), frame.queue.get(), texture.get(), frame.width, frame.height,
                                   WGPUTextureFormat_RGBA8Unorm);
  if (!pixels) return "readback failed: " + pixels.error().chain();
  std::vector<uint8_t>& rgba = pixels.value();
  // Every fourth byte, starting at index 3, is alpha; a 2x1 image sets the bytes at indices 3 and
  // 7.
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
  std::vector<std::string> made;
  // An empty output_dir creates nothing, and the files are then named by base_name and the suffix
  // alone.
  if (!output_dir.empty()) {
    if (int err = make_directories(dir, made)) {
      // Undoes a partly created chain before the errno is turned into a message naming output_dir.
      remove_directories(made);
      return "failed to create directory: " + IoError::from_errno(err, output_dir).message;
    }
  }
  bool wrote = false;
  for (AovKind kind : {AovKind::Albedo, AovKind::Normal, AovKind::Depth}) {
    if (!frame.has(kind)) continue;
    const std::string path = (dir / (base_name + file_suffix(kind))).string();
    if (AovResult r = save_aov(frame, kind, path); !r) {
      // Once a file has been written, the folders stay in place together with that file.
      if (!wrote) remove_directories(made);
      return r;
    }
    wrote = true;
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
