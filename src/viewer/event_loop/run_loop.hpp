#pragma once
// Runs the interactive viewer once on the calling thread: the event loop
// (created once per process, or again after an interrupted run, on the
// thread that loaded the module), the window, the start-up commands, the
// standard-input reader and the handler.
#include <functional>
#include <string>

#include "util/error.hpp"
#include "viewer/config.hpp"

namespace mervane::viewer {

// Thrown for a first call off the module-loading thread (a fatal error).
struct EventLoopThreadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Asked on the loop's thread at every turn of the loop and after each typed
// command; true ends the run as closing the window does. What made it say so
// is the caller's to keep and report.
using InterruptCheck = std::function<bool()>;

// Ok when the loop has ended; otherwise the window system's error text or,
// when the Viewer could not be made, the "Failed to create viewer: " line
// that was printed. A run ended by `interrupted` gives the loop back (and
// empties the start-up cells): the next call starts as a first one.
Result<void, std::string> run_viewer(ViewerConfig config, const InterruptCheck& interrupted);

}  // namespace mervane::viewer
