/*
 * Tests for the viewer's input and picking rules, run against a `Viewer` built without a GPU
 * device. `app_with_viewer` creates the app through `handle_resumed` with a factory that only
 * copies the config. The tests then send commands, keys, mouse buttons, cursor moves and wheel
 * steps through the `handle_*` functions and check the printed lines and the camera, selection and
 * exit state. The picking tests register small one-triangle layers and labels, then click through
 * `pick_at_cursor`.
 */
#include <gtest/gtest.h>

#include "viewer/config.hpp"
#include "viewer/event_handler.hpp"
#include "viewer/labels/layout.hpp"
#include "viewer/labels/table.hpp"

namespace mervane::viewer {
namespace {

// An app whose Viewer has no device: enough for the input rules.
ViewerApp app_with_viewer() {
  // The factory copies only the config into a bare `Viewer`, so `handle_resumed` succeeds and
  // installs it without any graphics adapter.
  ViewerApp app;
  handle_resumed(app, [](const ViewerConfig& c) -> Result<std::unique_ptr<Viewer>, std::string> {
    auto v = std::make_unique<Viewer>();
    v->config = c;
    return v;
  });
  return app;
}

TEST(ViewerCmdText, DebugForms) {
  // An absent snapshot path prints as `None` and a present one as `Some(...)`; quotes and
  // backslashes inside paths are escaped in the quoted text.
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

TEST(StartupCell, FirstOfferWinsUntilCleared) {
  // The cells are process-wide: this test is their only writer in the binary and leaves them empty.
  EXPECT_TRUE(store_initial_commands({ViewerCmd{cmd::LoadObj{"A.obj"}}, std::string(":viz normal")}));
  // A second offer is refused while the first is stored, and the stored list stays the one from
  // the first call.
  EXPECT_FALSE(store_initial_commands({std::string(":quit")}));
  const auto* stored = initial_commands();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ(std::get<cmd::LoadObj>(std::get<ViewerCmd>((*stored)[0])).path, "A.obj");
  EXPECT_EQ(std::get<std::string>((*stored)[1]), ":viz normal");

  // Terrain mode is set first so the test can check that clearing resets it along with the stored
  // commands.
  set_terrain_mode();
  clear_startup_cells();
  EXPECT_EQ(initial_commands(), nullptr);
  EXPECT_FALSE(terrain_mode());
  EXPECT_TRUE(store_initial_commands({std::string(":quit")}));
  ASSERT_NE(initial_commands(), nullptr);
  EXPECT_EQ(initial_commands()->size(), 1u);
  clear_startup_cells();
}

TEST(ViewerEventHandler, FailedCreationEndsTheRunAndKeepsPendingCommands) {
  ViewerApp app;
  app.pending_commands.push_back(cmd::LoadObj{"m.obj"});
  testing::internal::CaptureStderr();
  // The factory fails, so no viewer is installed, the message is printed with a prefix and the run
  // is asked to exit.
  handle_resumed(app, [](const ViewerConfig&) -> Result<std::unique_ptr<Viewer>, std::string> {
    return std::string("Failed to find suitable adapter");
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create viewer: Failed to find suitable adapter\n");
  EXPECT_TRUE(app.exit_requested);
  // The run ends with the printed line as its error.
  EXPECT_EQ(app.creation_failure, "Failed to create viewer: Failed to find suitable adapter");
  // Commands queued before creation are not consumed by the failure.
  EXPECT_EQ(app.pending_commands.size(), 1u);
}

TEST(ViewerEventHandler, CommandsBeforeTheViewerAreDroppedQuitEndsTheRun) {
  ViewerApp app;
  testing::internal::CaptureStderr();
  // Without a viewer every command except `Quit` is dropped with this notice, and no exit is
  // requested.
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
  // Tab toggles between Fps and Orbit on each press, repeats included, prints nothing on release
  // and is never put into `held_keys`.
  handle_key(app, Key::Tab, true);
  handle_key(app, Key::Tab, true);  // a key repeat switches again
  handle_key(app, Key::Tab, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Camera mode: Fps\nCamera mode: Orbit\n");
  EXPECT_TRUE(app.viewer->held_keys.empty());

  // ShiftRight both sets `shift_held` and is tracked in `held_keys` like any other key, and its
  // release clears `shift_held`.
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
  // A 10-pixel move right turns yaw by -0.05, which is -0.005 per pixel of x.
  EXPECT_FLOAT_EQ(c.orbit_yaw, -0.05f);
  EXPECT_FLOAT_EQ(c.orbit_pitch, -0.25f);
  handle_left_button(app, false);
  // Once the button is released, cursor moves no longer rotate the camera.
  handle_cursor_moved(app, 200.0, 40.0);
  EXPECT_FLOAT_EQ(c.orbit_yaw, -0.05f);

  handle_wheel_lines(app, 1.0f);  // three steps of 10%
  EXPECT_FLOAT_EQ(c.orbit_distance, 13.0f);
  // A -50 pixel scroll counts as one 10% step in, scaling 13 by 0.9.
  handle_wheel_pixels(app, -50.0f);
  EXPECT_FLOAT_EQ(c.orbit_distance, 13.0f * 0.9f);
}

TEST(ViewerEventHandler, CloseIsIgnoredUntilTheViewerExists) {
  ViewerApp app;
  // Before the viewer exists the close request is ignored and the run keeps going.
  handle_close_requested(app);
  EXPECT_FALSE(app.exit_requested);
  ViewerApp ready = app_with_viewer();
  handle_close_requested(ready);
  EXPECT_TRUE(ready.exit_requested);
}

}  // namespace
}  // namespace mervane::viewer

namespace mervane::viewer {
namespace {

// A one-leaf layer holding a small triangle across the z = `z` plane.
PickLayer triangle_layer(uint32_t id, const char* name, float z, uint32_t feature_id) {
  // The leaf's bounding box is flat at `z` and encloses the single triangle, so any ray crossing
  // the triangle also enters the node.
  PickLayer layer;
  layer.layer_id = id;
  layer.name = name;
  PickNode leaf;
  leaf.aabb_min = {-1.0f, -1.0f, z};
  leaf.aabb_max = {1.0f, 1.0f, z};
  leaf.leaf = 1;
  leaf.first = 0;
  leaf.second = 1;
  layer.nodes = {leaf};
  layer.triangles = {PickTriangle{{{-1.0f, -1.0f, z}, {1.0f, -1.0f, z}, {0.0f, 1.0f, z}}}};
  layer.feature_ids = {feature_id};
  return layer;
}

const std::unordered_set<uint32_t>& selected(const Viewer& v) {
  // `at` throws if the current layer has no selection set yet.
  return v.picking.selection.sets.at(v.picking.selection.current_layer).ids;
}

TEST(ViewerPicking, ClickPicksTheNearestLayerFeatureAndCountsEveryLayerHit) {
  Viewer v;
  v.surface_config.width = 200;
  v.surface_config.height = 100;
  v.picking.ray_picking_enabled = true;
  register_pick_layer(v.picking, triangle_layer(1, "far", -2.0f, 9));
  register_pick_layer(v.picking, triangle_layer(2, "near", 0.0f, 7));
  // The third layer's triangle is hit, but feature id 0 produces no hit entry, so only two of the
  // three layers report.
  register_pick_layer(v.picking, triangle_layer(3, "unnamed feature", 0.5f, 0));  // id 0: no result
  v.picking.feature_attributes[{2, 7}] = {{"kind", "road"}};

  // The ray starts at the camera eye and runs towards the origin, so it crosses all three planes.
  const Vec3 eye = camera_eye(v.camera);
  auto hits = query_pick_layers(v.picking, {eye.x, eye.y, eye.z},
                                {0.0f, 0.2955202f, -0.9553365f});  // towards the origin
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& hit : hits)
    if (hit.layer_name == "near") {
      // The test expects the `near` layer, which lies in the z = 0 plane, to be hit 10 units from
      // the eye.
      EXPECT_NEAR(hit.hit_distance, 10.0f, 1e-3f);
      EXPECT_EQ(hit.attributes.at("kind"), "road");
    }

  testing::internal::CaptureStdout();
  // (100, 50) is the centre pixel of the 200 x 100 window, so it picks along the same central ray.
  pick_at_cursor(v, 100.0f, 50.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picking] Selected feature 7 in layer near\n[picking] Picked 2 features\n");
  EXPECT_EQ(v.selected_feature_id, 7u);
  EXPECT_EQ(selected(v), (std::unordered_set<uint32_t>{7}));

  // A miss with Shift held keeps the selection; without Shift it clears it.
  v.shift_held = true;
  testing::internal::CaptureStdout();
  pick_at_cursor(v, -30.0f, -5.0f);  // left of and above the window: pixel 0
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The id of the single selected feature is reset on a miss, even when Shift keeps the selection
  // set.
  EXPECT_EQ(v.selected_feature_id, 0u);
  EXPECT_EQ(selected(v), (std::unordered_set<uint32_t>{7}));
  v.shift_held = false;
  pick_at_cursor(v, 0.0f, 0.0f);
  EXPECT_TRUE(selected(v).empty());
}

// A label "Peak" placed by a layout at window pixel (100, 50) of a 200 x 100
// window: four 10-unit glyphs at size 14, a 56 x 14 box from x 72 to 128.
TEST(ViewerPicking, ClickOnAPlacedLabelSelectsItAfterTheLayerHits) {
  Viewer v;
  v.surface_config.width = 200;
  v.surface_config.height = 100;
  v.labels.viewport = {200.0f, 100.0f};
  v.labels.atlas.font_size = 10.0f;
  // With a font size of 10 and a label size of 14, each 10-unit glyph is scaled by 1.4 to 14
  // pixels, so four glyphs give the 56-pixel width.
  for (uint32_t cp : {'P', 'e', 'a', 'k'}) v.labels.atlas.glyphs[cp] = AtlasGlyph{.w = 10, .h = 10, .adv = 10};
  viewer_add_label(v, "zzz", {0, 0, 0});  // no glyphs: never placed, but takes id 1
  const uint64_t id = viewer_add_label(v, "Peak", {0.0f, 0.0f, 0.0f});
  layout_viewer_labels(v);
  ASSERT_TRUE(v.labels.point_labels.at(id).visible);

  struct Case {
    const char* name;
    bool ray;
    float cx, cy;
    const char* out;
    std::unordered_set<uint32_t> selection;
  } cases[] = {
      {"label only", false, 100.0f, 50.0f, "[picking] Selected feature 2 in layer Labels\n[picking] Picked 1 features\n",
       {2}},
      {"the 5 px square reaches the box edge", false, 129.9f, 50.0f,
       "[picking] Selected feature 2 in layer Labels\n[picking] Picked 1 features\n", {2}},
      {"beyond the square", false, 130.5f, 50.0f, "", {}},
      {"layer feature first, then the label", true, 100.0f, 50.0f,
       "[picking] Selected feature 7 in layer near\n[picking] Picked 2 features\n", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Layers are cleared for each case, so only the label can be hit unless the case switches ray
    // picking on.
    v.picking.layers.clear();
    v.picking.ray_picking_enabled = c.ray;
    if (c.ray) register_pick_layer(v.picking, triangle_layer(2, "near", 0.0f, 7));
    testing::internal::CaptureStdout();
    pick_at_cursor(v, c.cx, c.cy);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    // In the ray case the layer hit prints first, but the label is selected after it, so the set
    // ends up holding label id 2.
    EXPECT_EQ(selected(v), c.selection);
  }
  EXPECT_EQ(find_label(v.labels, id)->text, "Peak");
}

TEST(ViewerPicking, RayQueryIsSkippedWhileSwitchedOffAndReleaseBeforeAnyCursorDoesNotPick) {
  ViewerApp app = app_with_viewer();
  Viewer& v = *app.viewer;
  v.surface_config.width = 64;
  v.surface_config.height = 64;
  register_pick_layer(v.picking, triangle_layer(2, "near", 0.0f, 7));
  v.selected_feature_id = 5;
  handle_left_button(app, true);
  handle_left_button(app, false);  // no cursor seen yet: no pick
  EXPECT_EQ(v.selected_feature_id, 5u);

  handle_cursor_moved(app, 32.0, 32.0);
  testing::internal::CaptureStdout();
  // Ray picking is left switched off here, so the click queries no layer, prints nothing and still
  // resets the selected id.
  handle_left_button(app, true);
  handle_left_button(app, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v.selected_feature_id, 0u);
}

}  // namespace
}  // namespace mervane::viewer
