/*
 * Concatenates embedded WGSL sources, in the order given, into one program text, each assembled by
 * shaders::assemble with its includes expanded.
 */
#include "vector/programs.hpp"

#include <set>

#include "shaders/assembly.hpp"

namespace mervane::vector {

std::string assemble_program(std::initializer_list<std::string_view> names) {
  // Passed to every assemble call, so what it records carries across the whole list of names.
  std::set<std::string, std::less<>> joined;
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += '\n';
    out += shaders::assemble(name, joined);
  }
  return out;
}

std::string line_program() { return assemble_program({"vector/line_aa.wgsl"}); }

std::string point_program() { return assemble_program({"vector/point_instanced.wgsl"}); }

std::string oit_resolve_program(std::string_view fragment) {
  return assemble_program({"vector/oit_resolve.chunk.wgsl", fragment});
}

}  // namespace mervane::vector
