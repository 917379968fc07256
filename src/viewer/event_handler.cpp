/*
 * Turns window events into changes of a ViewerApp. handle_resumed builds the Viewer once,
 * optionally adds the terrain renderer and runs commands queued before it existed; until then most
 * handlers return without effect. Each redraw applies a pending resize, advances the camera by the
 * time since the last frame and renders, rebuilding the targets when the surface is outdated or
 * lost. Mouse and key handlers feed the camera controller and, on left-button release,
 * pick_at_cursor, which unprojects a ray through the cursor, queries pick layers and labels, and
 * updates the selection.
 */
#include "viewer/event_handler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/matrix.hpp"
#include "util/saturate.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/print_line.hpp"
#include "viewer/scene_camera.hpp"

namespace mervane::viewer {

namespace {

// Returns 0 if the clock appears to run backwards; whole seconds are split from the remainder so
// the fraction stays exact in float, e.g. 1.5e9 ns gives 1 + 0.5.
float seconds_since(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now) {
  if (now < then) return 0.0f;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then).count();
  return static_cast<float>(ns / 1000000000) + static_cast<float>(ns % 1000000000) / 1e9f;
}

}  // namespace

void handle_resumed(ViewerApp& app, const ViewerFactory& create) {
  // Later resumes do nothing while a Viewer exists.
  if (app.viewer) return;
  auto made = create(app.config);
  if (!made) return fail_viewer_creation(app, made.error());
  app.viewer = std::move(*made);
  app.last_frame = std::chrono::steady_clock::now();
  if (terrain_mode()) {
    Viewer& v = *app.viewer;
    // A terrain renderer that fails to load is reported and the viewer runs without it.
    auto renderer = terrain::create_terrain_renderer(*v.cache, v.queue.clone(), v.adapter.clone());
    if (renderer) v.terrain_renderer = std::move(*renderer);
    else print_line(stderr, "[viewer] failed to load terrain scene from config: " + renderer.error());
  }
  // The commands are taken out and the member cleared, so pending_commands is empty before any of
  // them runs.
  std::vector<ViewerCmd> pending = std::move(app.pending_commands);
  app.pending_commands.clear();
  for (ViewerCmd& command : pending) execute_viewer_cmd(*app.viewer, std::move(command));
}

void fail_viewer_creation(ViewerApp& app, const std::string& error) {
  app.creation_failure = "Failed to create viewer: " + error;
  print_line(stderr, *app.creation_failure);
  app.exit_requested = true;
}

void handle_user_command(ViewerApp& app, ViewerCmd command) {
  if (std::holds_alternative<cmd::Quit>(command)) {
    // A pending snapshot gets one more frame, updated with zero elapsed time, before exit.
    if (app.viewer && app.viewer->snapshot_request) {
      update_camera_controller(*app.viewer, 0.0f);
      (void)render_frame(*app.viewer);
    }
    app.exit_requested = true;
    return;
  }
  // Commands that arrive before the Viewer exists are dropped, not added to pending_commands.
  if (!app.viewer) {
    print_line(stderr, "[IPC] Viewer not ready, dropping command");
    return;
  }
  print_line(stderr, "[IPC] Processing command: " + debug_text(command));
  execute_viewer_cmd(*app.viewer, std::move(command));
}

void handle_scale_factor_changed(ViewerApp& app) { app.resize_pending = true; }

void handle_redraw(ViewerApp& app) {
  if (!app.viewer) return;
  Viewer& v = *app.viewer;
  // The targets are rebuilt only when the inner size differs from the surface's.
  if (app.resize_pending) {
    auto [w, h] = app.inner_size();
    if (w != v.surface_config.width || h != v.surface_config.height) resize_viewer_targets(v, w, h);
    app.resize_pending = false;
  }
  auto now = std::chrono::steady_clock::now();
  float dt = seconds_since(app.last_frame, now);
  app.last_frame = now;
  update_camera_controller(v, dt);
  // Timeout skips the frame, Outdated and Lost rebuild the targets at the current inner size, and
  // OutOfMemory ends the run.
  switch (render_frame(v)) {
    case FrameStatus::Ok:
      break;
    case FrameStatus::Timeout:
      print_line(stderr, "Surface timeout!");
      break;
    case FrameStatus::Outdated:
    case FrameStatus::Lost: {
      auto [w, h] = app.inner_size();
      resize_viewer_targets(v, w, h);
      break;
    }
    case FrameStatus::OutOfMemory:
      print_line(stderr, "Out of memory!");
      app.exit_requested = true;
      break;
  }
}

void handle_key(ViewerApp& app, Key key, bool pressed) {
  if (!app.viewer) return;
  Viewer& v = *app.viewer;
  // Shift is tracked before the press/release split, so a release clears it too.
  if (key == Key::ShiftLeft || key == Key::ShiftRight) v.shift_held = pressed;
  if (!pressed) {
    v.held_keys.erase(key);
    return;
  }
  v.held_keys.insert(key);
  // Tab flips the camera mode on each press; the key stays in held_keys until released.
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
  // Rotation needs a drag and a previous position; the position is recorded on every move, so the
  // first drag delta starts at the last hover point.
  if (c.dragging && c.last_cursor)
    rotate_scene_cameras(*app.viewer, fx - c.last_cursor->first, fy - c.last_cursor->second);
  c.last_cursor = std::pair{fx, fy};
}

void handle_wheel_lines(ViewerApp& app, float lines) {
  if (app.viewer) zoom_scene_cameras(*app.viewer, lines * 3.0f);
}

void handle_wheel_pixels(ViewerApp& app, float pixels) {
  if (app.viewer) zoom_scene_cameras(*app.viewer, pixels * 0.02f);
}

void handle_left_button(ViewerApp& app, bool pressed) {
  if (!app.viewer) return;
  CameraController& c = app.viewer->camera;
  c.dragging = pressed;
  // A release picks at the last cursor position; nothing is picked before the cursor has moved
  // once.
  if (!pressed && c.last_cursor) pick_at_cursor(*app.viewer, c.last_cursor->first, c.last_cursor->second);
}

void pick_at_cursor(Viewer& v, float cx, float cy) {
  const float w = static_cast<float>(v.surface_config.width), h = static_cast<float>(v.surface_config.height);
  Mat4 proj = viewer_projection(v.config.fov_deg, w / h, v.config.znear, v.config.zfar);
  // Inverting projection x view x model maps device coordinates back into mesh model space, so the
  // ray is in the model's coordinates.
  Mat4 inv = mat4_inverse(camera::mat4_mul(camera::mat4_mul(proj, camera_view_matrix(v.camera)), v.mesh_model));
  // Pixels map to device coordinates with y flipped: on an 800-pixel-wide surface, cx 600 gives x
  // = 2 x 600 / 800 - 1 = 0.5. The cursor is first converted to an unsigned whole pixel.
  const float x = 2.0f * static_cast<float>(saturating_cast<uint32_t>(cx)) / w - 1.0f;
  const float y = 1.0f - 2.0f * static_cast<float>(saturating_cast<uint32_t>(cy)) / h;
  auto unproject = [&](float z) {
    std::array<float, 4> p{};
    for (int r = 0; r < 4; ++r) p[r] = inv[r] * x + inv[4 + r] * y + inv[8 + r] * z + inv[12 + r];
    // Perspective divide, skipped when w is near zero.
    if (std::fabs(p[3]) >= 1e-10f)
      for (int r = 0; r < 3; ++r) p[r] /= p[3];
    return std::array<float, 3>{p[0], p[1], p[2]};
  };
  // Depth 0 and 1 are the near and far planes of viewer_projection, so the ray runs from the near
  // plane towards the far one.
  const std::array<float, 3> near = unproject(0.0f), far = unproject(1.0f);
  std::array<float, 3> dir{far[0] - near[0], far[1] - near[1], far[2] - near[2]};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  // A degenerate ray falls back to +z.
  if (len < 1e-10f) dir = {0.0f, 0.0f, 1.0f};
  else for (float& d : dir) d /= len;

  std::vector<RichPickResult> results;
  if (v.picking.ray_picking_enabled) {
    results = query_pick_layers(v.picking, near, dir);
    // The stable sort keeps the layers' order among equal distances; the nearest hit is selected
    // with the shift state passed on.
    std::stable_sort(results.begin(), results.end(),
                     [](const RichPickResult& a, const RichPickResult& b) { return a.hit_distance < b.hit_distance; });
    if (!results.empty()) select_feature(v.picking, results.front().feature_id, v.shift_held);
  }
  // Labels placed by the last layout under a 5 x 5 px square at the cursor.
  const auto ids = query_label_rects(v.labels, {cx - 2.0f, cy - 2.0f, cx + 2.0f, cy + 2.0f});
  // Only the first label id is used; its hit is appended after the ray hits, so it leads results
  // only when no layer was hit, yet it is still selected.
  if (const Label* label = ids.empty() ? nullptr : find_label(v.labels, ids.front())) {
    RichPickResult hit;
    hit.layer_name = "Labels";
    hit.feature_id = static_cast<uint32_t>(label->id);
    hit.world_pos = label->world_position;
    hit.attributes = {{"text", label->text}, {"type", "label"}};
    results.push_back(std::move(hit));
    select_feature(v.picking, static_cast<uint32_t>(label->id), v.shift_held);
  }
  // Nothing hit clears selected_feature_id; the picking selection is reset only when shift is not
  // held.
  if (results.empty()) {
    v.selected_feature_id = 0;
    if (!v.shift_held) select_feature(v.picking, 0, false);
    return;
  }
  v.selected_feature_id = results.front().feature_id;
  print_line(stdout, "[picking] Selected feature " + std::to_string(results.front().feature_id) + " in layer " +
                         results.front().layer_name);
  print_line(stdout, "[picking] Picked " + std::to_string(results.size()) + " features");
}

void handle_close_requested(ViewerApp& app) {
  if (app.viewer) app.exit_requested = true;
}

void handle_resized(ViewerApp& app, uint32_t width, uint32_t height) {
  if (app.viewer) resize_viewer_targets(*app.viewer, width, height);
}

}  // namespace mervane::viewer
