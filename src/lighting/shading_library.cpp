/*
 * Builds one WGSL source from the embedded library pieces followed by the caller's program, so the
 * program can call library functions.
 */
#include "lighting/shading_library.hpp"

#include "shaders/registry.hpp"

namespace mervane::lighting {
namespace {

bool strips_includes(std::string_view piece) {
  return piece == "lighting/brdf/dispatch.wgsl" || piece == "lighting/lighting.wgsl";
}

}  // namespace

std::string assemble_shading_program(std::string_view program) {
  std::string out;
  for (std::string_view name : kShadingLibraryPieces) {
    const std::string_view text = shaders::source(name);
    // Only the two pieces picked by strips_includes lose their include lines; the others are
    // copied unchanged.
    if (strips_includes(name)) out += strip_include_lines(text);
    else out += text;
    out += '\n';
  }
  out += strip_include_lines(program);
  return out;
}

}  // namespace mervane::lighting
