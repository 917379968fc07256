#pragma once
// Runs the interactive viewer once on the calling thread: the event loop
// (created once per process, on the thread that loaded the module), the
// window, the start-up commands, the standard-input reader and the handler.
#include <string>

#include "util/error.hpp"
#include "viewer/config.hpp"

namespace mervane::viewer {

// Thrown for a first call off the module-loading thread (a fatal error).
struct EventLoopThreadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ok when the loop has ended; otherwise the window system's error text or,
// when the Viewer could not be made, the "Failed to create viewer: " line
// that was printed.
Result<void, std::string> run_viewer(ViewerConfig config);

}  // namespace mervane::viewer
