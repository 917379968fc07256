/*
 * Reads an MTL library line by line, opening a new material at each "newmtl" and filling its
 * colours and diffuse texture from the statements that follow, until the next "newmtl" or the end
 * of the file.
 */
#include "io/mtl_read.hpp"

#include "io/text_lines.hpp"

namespace mervane::io {
namespace {

// Reads three components, giving each one the same fallback value.
std::array<float, 3> read_color(std::string_view rest, float fallback) {
  std::array<float, 3> c{};
  for (float& v : c) v = next_f32(rest, fallback);
  return c;
}

}  // namespace

Result<MaterialMap> parse_mtl(const std::string& path) {
  MaterialMap out;
  auto file = InputFile::open(path);
  // A library that cannot be opened yields an empty map rather than an error.
  if (!file) return out;
  LineReader lines(std::move(file).value());
  std::optional<ObjMaterial> current;
  // insert_or_assign means a later material with the same name replaces the earlier one.
  auto store = [&] {
    if (current) out.insert_or_assign(current->name, std::move(*current));
  };
  std::string_view line;
  for (;;) {
    auto more = lines.next(line);
    if (!more) return RenderError::io(std::move(more).error());
    if (!*more) break;
    std::string_view rest = line, keyword, token;
    if (!next_token(rest, keyword) || keyword[0] == '#') continue;
    if (keyword == "newmtl") {
      store();
      current.emplace();
      // A "newmtl" with no name still opens a material, stored under the empty name.
      if (next_token(rest, token)) current->name = std::string(token);
    } else if (!current) {
      // Statements that come before the first "newmtl" have no material to fill, so they are
      // skipped.
      continue;
    } else if (keyword == "Kd") {
      // A missing diffuse component falls back to 0.8, while ambient and specular fall back to 0.
      current->diffuse_color = read_color(rest, 0.8f);
    } else if (keyword == "Ka") {
      current->ambient_color = read_color(rest, 0.0f);
    } else if (keyword == "Ks") {
      current->specular_color = read_color(rest, 0.0f);
    } else if (keyword == "map_Kd") {
      // The first token, even a texture option such as "-s".
      if (next_token(rest, token)) current->diffuse_texture = std::string(token);
    }
  }
  // The last material has no following "newmtl" to store it.
  store();
  return out;
}

}  // namespace mervane::io
