#pragma once
// The WGSL modules of the vector renderers and transparency resolves as they
// are compiled: embedded sources assembled with their includes in place
// (shaders::assemble), joined with one line feed each, every source once.
//
//   auto module = cache.shader_module({"line_aa.wgsl", vector::line_program()});
#include <initializer_list>
#include <string>
#include <string_view>

namespace mervane::vector {

// The embedded sources `names`, in that order.
std::string assemble_program(std::initializer_list<std::string_view> names);

// line_aa.wgsl or point_instanced.wgsl with instanced.chunk.wgsl in place.
std::string line_program();
std::string point_program();

// A weighted blended transparency resolve: the targets of
// oit_resolve.chunk.wgsl with its full-screen triangle, then the source
// `fragment` with the module's fs_main.
std::string oit_resolve_program(std::string_view fragment);

}  // namespace mervane::vector
