#include "vector/programs.hpp"

#include "shaders/assembly.hpp"

namespace mervane::vector {

std::string line_program() { return shaders::assemble("vector/line_aa.wgsl"); }

std::string point_program() { return shaders::assemble("vector/point_instanced.wgsl"); }

std::string oit_resolve_program(std::string_view fragment) {
  return shaders::assemble_sources({"vector/oit_resolve.chunk.wgsl", fragment});
}

}  // namespace mervane::vector
