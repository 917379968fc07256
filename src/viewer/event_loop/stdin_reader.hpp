#pragma once
// The standard-input reader: one line at a time, normalised (Unicode white
// space trimmed, lower-cased), turned into commands and posted to the loop.
// It reads byte by byte, so nothing past the current line is taken from the
// stream, and it ends with the loop (the queue closed), at end of input, on
// a read error or invalid UTF-8, and after a quit word.
#include <memory>
#include <string>
#include <string_view>

#include "viewer/event_loop/command_queue.hpp"

namespace mervane::viewer {

// The help text printed for a line no grammar matches.
extern const char* const kStdinHelpText;

// A command line trimmed of Unicode white space and lower-cased.
std::string normalize_command_line(std::string_view line);

// True for the whole normalised lines "quit", "exit", ":quit", ":exit".
bool is_quit_word(std::string_view normalized);

// The reader thread's body over the file descriptor `fd`.
void stdin_reader_main(std::shared_ptr<CommandQueue> queue, int fd = 0);

}  // namespace mervane::viewer
