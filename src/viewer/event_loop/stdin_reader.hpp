#pragma once
// The standard-input reader: one line at a time, normalised (Unicode white
// space trimmed, lower-cased), turned into commands and posted to the loop.
// It reads in blocks but takes from the stream only the lines it has read
// wherever the descriptor lets it look ahead (pipes, sockets, files), so a
// host can read on after a quit word. A line that is not UTF-8 or longer
// than kMaxStdinLineBytes is reported on standard error and skipped. The
// reader ends with the loop (the queue closed), at end of input, on a read
// error, and after a quit word.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "viewer/event_loop/command_queue.hpp"

namespace mervane::viewer {

// The longest line the reader keeps, in bytes (line feed excluded).
inline constexpr size_t kMaxStdinLineBytes = size_t{1} << 20;

// The help text printed for a line no grammar matches.
extern const char* const kStdinHelpText;

// A command line trimmed of Unicode white space and lower-cased.
std::string normalize_command_line(std::string_view line);

// True for the whole normalised lines "quit", "exit", ":quit", ":exit".
bool is_quit_word(std::string_view normalized);

// When descriptor 0 is not open (a service, a detached job), opens
// /dev/null there, so that the next descriptor the process opens (the
// window system's connection, say) is not taken for standard input: the
// reader then sees an immediate end of input. Done when the module loads,
// before anything of ours opens a descriptor, and again before the window
// system starts. True when it opened /dev/null.
bool occupy_closed_stdin() noexcept;

// The reader thread's body over the file descriptor `fd`.
void stdin_reader_main(std::shared_ptr<CommandQueue> queue, int fd = 0);

// A fatal error of the run: reaches Python as PanicException.
struct ReaderSpawnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Starts stdin_reader_main on a detached thread; ReaderSpawnError "failed to
// spawn thread" when the system cannot start one.
void spawn_stdin_reader(std::shared_ptr<CommandQueue> queue, int fd = 0);

}  // namespace mervane::viewer
