#pragma once
// Material sets over chosen image files, and PNG files of a chosen size.
#include <optional>
#include <string>
#include <vector>

#include "terrain/material_set/material_upload.hpp"
#include "util/png_writer.hpp"

namespace mervane::test {

// One layer per path (none: untextured), with distinct base colours.
inline render::MaterialSet material_set_of(const std::vector<std::optional<std::string>>& paths) {
  render::MaterialSet set;
  set.gpu_cache = std::make_shared<render::MaterialGpuCache>();
  for (size_t i = 0; i < paths.size(); ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    set.materials.push_back({{0.1f + t, 0.5f, 0.9f - t, 1.0f}, 0.0f, 0.5f});
    set.texture_paths.push_back(paths[i]);
  }
  return set;
}

// A width x height PNG with a smooth pattern; the texels are returned.
inline std::vector<uint8_t> write_pattern_png(const std::string& path, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1u));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1u));
      p[2] = static_cast<uint8_t>((x + y) % 256);
      p[3] = 255;
    }
  auto ok = write_png_rgba8(path, rgba, width, height, PngCompression::Fast, PngFilter::Sub);
  if (!ok) throw std::runtime_error("cannot write " + path);
  return rgba;
}

}  // namespace mervane::test
