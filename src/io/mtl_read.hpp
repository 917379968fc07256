#pragma once
// Wavefront MTL libraries: the diffuse, ambient and specular colours and the
// diffuse texture path of each material.
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/error.hpp"

namespace mervane::io {

struct ObjMaterial {
  std::string name;
  std::array<float, 3> diffuse_color{0, 0, 0};   // Kd
  std::array<float, 3> ambient_color{0, 0, 0};   // Ka
  std::array<float, 3> specular_color{0, 0, 0};  // Ks
  std::optional<std::string> diffuse_texture;    // map_Kd, as written
};

using MaterialMap = std::unordered_map<std::string, ObjMaterial>;

// The materials of the library at `path`, keyed by name. A library that
// cannot be opened (missing, unreadable, not a regular file) gives no
// materials; a read failure or bad UTF-8 is an Io error.
Result<MaterialMap> parse_mtl(const std::string& path);

}  // namespace mervane::io
