#include "viewer/event_handler.hpp"

#include <cstdio>

namespace mervane::viewer {

namespace {

void print_line(FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

float seconds_since(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now) {
  if (now < then) return 0.0f;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then).count();
  return static_cast<float>(ns / 1000000000) + static_cast<float>(ns % 1000000000) / 1e9f;
}

}  // namespace

void handle_resumed(ViewerApp& app, const ViewerFactory& create) {
  if (app.viewer) return;
  auto made = create(app.config);
  if (!made) {
    print_line(stderr, "Failed to create viewer: " + made.error());
    app.exit_requested = true;
    return;
  }
  app.viewer = std::move(*made);
  app.last_frame = std::chrono::steady_clock::now();
  // No executor handles the start-up variants yet: they are taken and dropped.
  std::vector<ViewerCmd> pending = std::move(app.pending_commands);
  app.pending_commands.clear();
}

void handle_user_command(ViewerApp& app, ViewerCmd command) {
  if (std::holds_alternative<cmd::Quit>(command)) {
    if (app.viewer && app.viewer->snapshot_request) {
      update_camera_controller(*app.viewer, 0.0f);
      (void)render_frame(*app.viewer);
    }
    app.exit_requested = true;
    return;
  }
  if (!app.viewer) {
    print_line(stderr, "[IPC] Viewer not ready, dropping command");
    return;
  }
  print_line(stderr, "[IPC] Processing command: " + debug_text(command));
  // No executor handles the other variants yet: the command is dropped.
}

void handle_scale_factor_changed(ViewerApp& app) { app.resize_pending = true; }

void handle_redraw(ViewerApp& app) {
  if (!app.viewer) return;
  Viewer& v = *app.viewer;
  if (app.resize_pending) {
    auto [w, h] = app.inner_size();
    if (w != v.surface_config.width || h != v.surface_config.height) resize_viewer_targets(v, w, h);
    app.resize_pending = false;
  }
  auto now = std::chrono::steady_clock::now();
  float dt = seconds_since(app.last_frame, now);
  app.last_frame = now;
  update_camera_controller(v, dt);
  switch (render_frame(v)) {
    case SurfaceStatus::Success:
      break;
    case SurfaceStatus::Timeout:
      print_line(stderr, "Surface timeout!");
      break;
    case SurfaceStatus::Outdated:
    case SurfaceStatus::Lost: {
      auto [w, h] = app.inner_size();
      resize_viewer_targets(v, w, h);
      break;
    }
    case SurfaceStatus::OutOfMemory:
      print_line(stderr, "Out of memory!");
      app.exit_requested = true;
      break;
  }
}

void handle_key(ViewerApp& app, Key key, bool pressed) {
  if (!app.viewer) return;
  Viewer& v = *app.viewer;
  if (key == Key::ShiftLeft || key == Key::ShiftRight) v.shift_held = pressed;
  if (!pressed) {
    v.held_keys.erase(key);
    return;
  }
  v.held_keys.insert(key);
  if (key == Key::Tab) {
    CameraMode next = v.camera.mode == CameraMode::Orbit ? CameraMode::Fps : CameraMode::Orbit;
    toggle_camera_mode(v.camera, next);
    print_line(stdout, std::string("Camera mode: ") + camera_mode_name(next));
  }
}

void handle_cursor_moved(ViewerApp& app, double x, double y) {
  if (!app.viewer) return;
  CameraController& c = app.viewer->camera;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  if (c.dragging && c.last_cursor) camera_rotate(c, fx - c.last_cursor->first, fy - c.last_cursor->second);
  c.last_cursor = std::pair{fx, fy};
}

void handle_wheel_lines(ViewerApp& app, float lines) {
  if (app.viewer) camera_zoom(app.viewer->camera, lines * 3.0f);
}

void handle_wheel_pixels(ViewerApp& app, float pixels) {
  if (app.viewer) camera_zoom(app.viewer->camera, pixels * 0.02f);
}

void handle_left_button(ViewerApp& app, bool pressed) {
  if (!app.viewer) return;
  CameraController& c = app.viewer->camera;
  c.dragging = pressed;
}

void handle_close_requested(ViewerApp& app) {
  if (app.viewer) app.exit_requested = true;
}

void handle_resized(ViewerApp& app, uint32_t width, uint32_t height) {
  if (app.viewer) resize_viewer_targets(*app.viewer, width, height);
}

}  // namespace mervane::viewer
