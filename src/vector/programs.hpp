#pragma once
// The WGSL modules of the vector renderers and transparency resolves as they
// are compiled: embedded pieces joined with one line feed each, every piece
// without its "#include" lines (lighting::strip_include_lines; those lines
// only name the pieces a text needs).
//
//   auto module = cache.shader_module({"line_aa.wgsl", vector::line_program()});
#include <initializer_list>
#include <string>
#include <string_view>

namespace mervane::vector {

// The embedded pieces `names`, in that order.
std::string assemble_program(std::initializer_list<std::string_view> names);

// instanced.chunk.wgsl, then line_aa.wgsl or point_instanced.wgsl.
std::string line_program();
std::string point_program();

// A weighted blended transparency resolve: the full-screen triangle of
// resolve_vertex.chunk.wgsl, the targets of oit_resolve.chunk.wgsl, then the
// piece `fragment` with the module's fs_main.
std::string oit_resolve_program(std::string_view fragment);

}  // namespace mervane::vector
