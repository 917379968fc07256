#pragma once
// The viewer's diagnostic log "examples/out/d1_debug.log" (relative to the
// working directory): each line is appended whole with one write to a file
// opened for appending, so concurrent writers never interleave inside a line.
// The folder is never created; a line that cannot be written is dropped.
#include <array>
#include <string>

namespace mervane::viewer {

inline constexpr const char* kDebugLogPath = "examples/out/d1_debug.log";

// Appends `line` and a newline.
void append_debug_log(const std::string& line);

// "x,y,z", each with three decimals.
std::string fixed3(const std::array<float, 3>& v);

}  // namespace mervane::viewer
