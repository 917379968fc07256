#pragma once
// The viewer's command grammars. Each takes one trimmed line as typed and
// appends its messages (each ending in a newline) to `out`; no shared state,
// so they run on the reader thread.
#include <string>
#include <string_view>

#include "viewer/grammar/command_line.hpp"

namespace mervane::viewer {

// GI, SSAO, SSGI and SSR commands; the first stage of parse_stdin_command.
grammar::Parsed parse_gi_command(std::string_view line, std::string& out);
// A line typed on standard input.
grammar::Parsed parse_stdin_command(std::string_view line, std::string& out);
// One start-up string: silent, and a keyword whose argument is unusable
// falls through to the next.
grammar::Parsed parse_initial_command(std::string_view line);

}  // namespace mervane::viewer
