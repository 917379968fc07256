#pragma once
// Word tables shared by the line and start-up grammars.
#include <optional>
#include <string_view>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer::grammar {

// The p5 capture word's command, absent for any other word.
std::optional<ViewerCmd> capture_command(std::string_view word);
// BrdfModel code of a `brdf` word: 0 Lambert, 1 Phong, 6 Disney, else 4 (GGX).
uint32_t brdf_code(std::string_view word);
// `lit-debug` code: 1 roughness, 2 NDF, else 0.
uint32_t lit_debug_code(std::string_view word);

}  // namespace mervane::viewer::grammar
