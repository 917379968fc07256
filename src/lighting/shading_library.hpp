#pragma once
// The WGSL shading library (shaders/lighting/) and the assembly of a program
// that uses it: the pieces in fixed order, then the program's own source,
// joined with one line feed each. The selector, lighting.wgsl and the
// program lose their "#include" lines first; those lines only name
// dependencies.
//
//   std::string wgsl = lighting::assemble_shading_program(program_text);
//   auto module = gpu::create_shader_module(device, "my.shader", wgsl);
#include <array>
#include <string>
#include <string_view>

#include "shaders/assembly.hpp"

namespace mervane::lighting {

// Embedded names of the library pieces, in assembly order.
inline constexpr std::array<std::string_view, 14> kShadingLibraryPieces{
    "lighting/lights.wgsl",
    "lighting/brdf/common.wgsl",
    "lighting/brdf/lambert.wgsl",
    "lighting/brdf/phong.wgsl",
    "lighting/brdf/oren_nayar.wgsl",
    "lighting/brdf/cook_torrance.wgsl",
    "lighting/brdf/disney_principled.wgsl",
    "lighting/brdf/ashikhmin_shirley.wgsl",
    "lighting/brdf/ward.wgsl",
    "lighting/brdf/toon.wgsl",
    "lighting/brdf/minnaert.wgsl",
    "lighting/brdf/dispatch.wgsl",
    "lighting/lighting.wgsl",
    "lighting/lighting_ibl.wgsl",
};

using shaders::strip_include_lines;

// The library followed by `program`, ready to compile.
std::string assemble_shading_program(std::string_view program);

}  // namespace mervane::lighting
