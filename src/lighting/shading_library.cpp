#include "lighting/shading_library.hpp"

#include "shaders/registry.hpp"

namespace mervane::lighting {
namespace {

bool is_include_line(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t\r\v\f");
  return start != std::string_view::npos && line.substr(start).starts_with("#include");
}

bool strips_includes(std::string_view piece) {
  return piece == "lighting/brdf/dispatch.wgsl" || piece == "lighting/lighting.wgsl";
}

}  // namespace

std::string strip_include_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  while (true) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!is_include_line(line)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string assemble_shading_program(std::string_view program) {
  std::string out;
  for (std::string_view name : kShadingLibraryPieces) {
    const std::string_view text = shaders::source(name);
    if (strips_includes(name)) out += strip_include_lines(text);
    else out += text;
    out += '\n';
  }
  out += strip_include_lines(program);
  return out;
}

}  // namespace mervane::lighting
