#include <gtest/gtest.h>

#include "viewer/config.hpp"
#include "viewer/event_handler.hpp"

namespace mervane::viewer {
namespace {

// An app whose Viewer has no device: enough for the input rules.
ViewerApp app_with_viewer() {
  ViewerApp app;
  handle_resumed(app, [](const ViewerConfig& c) -> Result<std::unique_ptr<Viewer>, std::string> {
    auto v = std::make_unique<Viewer>();
    v->config = c;
    return v;
  });
  return app;
}

TEST(ViewerCmdText, DebugForms) {
  struct Case {
    ViewerCmd command;
    const char* text;
  } cases[] = {
      {cmd::Quit{}, "Quit"},
      {cmd::Snapshot{}, "Snapshot(None)"},
      {cmd::Snapshot{"out \"1\".png"}, "Snapshot(Some(\"out \\\"1\\\".png\"))"},
      {cmd::LoadObj{"C:\\Data\\My Model.obj"}, "LoadObj(\"C:\\\\Data\\\\My Model.obj\")"},
      {cmd::LoadGltf{"m.gltf"}, "LoadGltf(\"m.gltf\")"},
  };
  for (const Case& k : cases) EXPECT_EQ(debug_text(k.command), k.text);
}

TEST(StartupCell, FirstOfferWins) {
  // The cell is process-wide: this test is its only writer in the binary.
  EXPECT_TRUE(store_initial_commands({ViewerCmd{cmd::LoadObj{"A.obj"}}, std::string(":viz normal")}));
  EXPECT_FALSE(store_initial_commands({std::string(":quit")}));
  const auto* stored = initial_commands();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(std::get<cmd::LoadObj>(std::get<ViewerCmd>((*stored)[0])).path, "A.obj");
  EXPECT_EQ(std::get<std::string>((*stored)[1]), ":viz normal");
}

TEST(ViewerEventHandler, FailedCreationEndsTheRunAndKeepsPendingCommands) {
  ViewerApp app;
  app.pending_commands.push_back(cmd::LoadObj{"m.obj"});
  testing::internal::CaptureStderr();
  handle_resumed(app, [](const ViewerConfig&) -> Result<std::unique_ptr<Viewer>, std::string> {
    return std::string("Failed to find suitable adapter");
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create viewer: Failed to find suitable adapter\n");
  EXPECT_TRUE(app.exit_requested);
  EXPECT_EQ(app.pending_commands.size(), 1u);
}

TEST(ViewerEventHandler, CommandsBeforeTheViewerAreDroppedQuitEndsTheRun) {
  ViewerApp app;
  testing::internal::CaptureStderr();
  handle_user_command(app, cmd::Snapshot{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[IPC] Viewer not ready, dropping command\n");
  EXPECT_FALSE(app.exit_requested);
  handle_user_command(app, cmd::Quit{});
  EXPECT_TRUE(app.exit_requested);

  ViewerApp ready = app_with_viewer();
  testing::internal::CaptureStderr();
  handle_user_command(ready, cmd::Snapshot{"a.png"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[IPC] Processing command: Snapshot(Some(\"a.png\"))\n");
}

TEST(ViewerEventHandler, TabSwitchesOnEveryPressAndShiftFollowsItsKey) {
  ViewerApp app = app_with_viewer();
  testing::internal::CaptureStdout();
  handle_key(app, Key::Tab, true);
  handle_key(app, Key::Tab, true);  // a key repeat switches again
  handle_key(app, Key::Tab, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Camera mode: Fps\nCamera mode: Orbit\n");
  EXPECT_TRUE(app.viewer->held_keys.empty());

  handle_key(app, Key::ShiftRight, true);
  handle_key(app, Key::W, true);
  EXPECT_TRUE(app.viewer->shift_held);
  EXPECT_EQ(app.viewer->held_keys, (std::set<Key>{Key::ShiftRight, Key::W}));
  handle_key(app, Key::ShiftRight, false);
  EXPECT_FALSE(app.viewer->shift_held);
}

TEST(ViewerEventHandler, DragRotatesFromTheSecondCursorEventAndWheelZooms) {
  ViewerApp app = app_with_viewer();
  CameraController& c = app.viewer->camera;
  handle_left_button(app, true);
  handle_cursor_moved(app, 100.0, 50.0);  // first event: records only
  EXPECT_FLOAT_EQ(c.orbit_yaw, 0.0f);
  handle_cursor_moved(app, 110.0, 40.0);
  EXPECT_FLOAT_EQ(c.orbit_yaw, -0.05f);
  EXPECT_FLOAT_EQ(c.orbit_pitch, -0.25f);
  handle_left_button(app, false);
  handle_cursor_moved(app, 200.0, 40.0);
  EXPECT_FLOAT_EQ(c.orbit_yaw, -0.05f);

  handle_wheel_lines(app, 1.0f);  // three steps of 10%
  EXPECT_FLOAT_EQ(c.orbit_distance, 13.0f);
  handle_wheel_pixels(app, -50.0f);
  EXPECT_FLOAT_EQ(c.orbit_distance, 13.0f * 0.9f);
}

TEST(ViewerEventHandler, CloseIsIgnoredUntilTheViewerExists) {
  ViewerApp app;
  handle_close_requested(app);
  EXPECT_FALSE(app.exit_requested);
  ViewerApp ready = app_with_viewer();
  handle_close_requested(ready);
  EXPECT_TRUE(ready.exit_requested);
}

}  // namespace
}  // namespace mervane::viewer
