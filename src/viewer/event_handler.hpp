#pragma once
// The viewer's event handler: owns the application state, creates the Viewer
// on the first resume, runs start-up and typed commands, keeps the keyboard
// and mouse state of the camera, follows resizes and renders a frame on
// every redraw. Window-system neutral: the loop shim calls one function per
// event on the main thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "viewer/config.hpp"
#include "viewer/init.hpp"
#include "viewer/keys.hpp"
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct ViewerApp {
  ViewerConfig config;
  std::unique_ptr<Viewer> viewer;
  std::chrono::steady_clock::time_point last_frame = std::chrono::steady_clock::now();
  std::vector<ViewerCmd> pending_commands;
  bool resize_pending = false;
  bool exit_requested = false;
  // The line printed when the Viewer could not be made; the run ends with it.
  std::optional<std::string> creation_failure;
  // The window's current inner size in physical pixels.
  std::function<std::pair<uint32_t, uint32_t>()> inner_size;
};

using ViewerFactory = std::function<Result<std::unique_ptr<Viewer>, std::string>(const ViewerConfig&)>;

// Resumed: creates the Viewer once and runs the pending start-up commands.
void handle_resumed(ViewerApp& app, const ViewerFactory& create);
// The Viewer cannot be made: prints "Failed to create viewer: " and `error`,
// keeps that line in `creation_failure` and ends the run.
void fail_viewer_creation(ViewerApp& app, const std::string& error);
// A command posted by the standard-input reader.
void handle_user_command(ViewerApp& app, ViewerCmd command);
void handle_scale_factor_changed(ViewerApp& app);
void handle_redraw(ViewerApp& app);
void handle_key(ViewerApp& app, Key key, bool pressed);
void handle_cursor_moved(ViewerApp& app, double x, double y);
// Wheel steps: line deltas count 3.0 each, pixel deltas 0.02 each.
void handle_wheel_lines(ViewerApp& app, float lines);
void handle_wheel_pixels(ViewerApp& app, float pixels);
void handle_left_button(ViewerApp& app, bool pressed);
void handle_close_requested(ViewerApp& app);
// Picks under the cursor position (window pixels): the layers' ray query,
// then the selection and the "[picking] " lines.
void pick_at_cursor(Viewer& viewer, float cx, float cy);
void handle_resized(ViewerApp& app, uint32_t width, uint32_t height);

}  // namespace mervane::viewer
