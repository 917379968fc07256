#include "vector/programs.hpp"

#include "lighting/shading_library.hpp"
#include "shaders/registry.hpp"

namespace mervane::vector {

std::string assemble_program(std::initializer_list<std::string_view> names) {
  std::string out;
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += '\n';
    out += lighting::strip_include_lines(shaders::source(name));
    first = false;
  }
  return out;
}

std::string line_program() { return assemble_program({"vector/instanced.chunk.wgsl", "vector/line_aa.wgsl"}); }

std::string point_program() {
  return assemble_program({"vector/instanced.chunk.wgsl", "vector/point_instanced.wgsl"});
}

std::string oit_resolve_program(std::string_view fragment) {
  return assemble_program({"vector/resolve_vertex.chunk.wgsl", "vector/oit_resolve.chunk.wgsl", fragment});
}

}  // namespace mervane::vector
