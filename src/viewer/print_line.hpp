#pragma once
// The viewer's diagnostic and result lines: one line, flushed at once (a host
// reading the pipe sees it before the next frame).
#include <cstdio>
#include <string>

namespace mervane::viewer {

inline void print_line(FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace mervane::viewer
