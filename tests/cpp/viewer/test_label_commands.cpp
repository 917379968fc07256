// The label commands against a headless viewer, the atlas they load, and the
// label pass drawing the layout's quads into the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"
#include "../util/image_fixtures.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "headless_viewer.hpp"
#include "util/png_writer.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/labels/table.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using testing_probe::Output;
using testing_probe::captured;

// Runs the commands in order on one viewer and captures everything they print. Each command sees
// the state the earlier ones left, so expected ids and lines depend on the order of the list.
Output run(Viewer& v, const std::vector<ViewerCmd>& commands) {
  return captured([&] {
    for (const ViewerCmd& c : commands) execute_viewer_cmd(v, c);
  });
}

// Each case compares the exact concatenated output. Point, line, curved and callout labels draw
// from one id counter, so the fourth add gets id 4. Quotes inside label text are printed as they
// are, with no escaping. Zoom is printed with two decimals, so 2.345 shows as 2.35, and -1 is
// reported without clamping. The last case checks only the printed lines for typography and
// declutter requests.
TEST(LabelCommands, OutputLines) {
  const std::vector<std::array<float, 3>> path{{0, 0, 0}, {10, 0, 0}};
  struct Case {
    const char* name;
    std::vector<ViewerCmd> commands;
    const char* out;
  } cases[] = {
      {"point and line labels share the counter",
       {cmd::AddLabel{.text = "Peak \"1\"", .world_pos = {1, 2, 3}}, cmd::AddLineLabel{.text = "Main St", .polyline = path},
        cmd::AddCurvedLabel{.text = "River", .polyline = path}, cmd::AddCallout{.text = "Here", .anchor = {0, 0, 0}}},
       "[label] added id=1 text=\"Peak \"1\"\"\n[label] added line label id=2 text=\"Main St\"\n"
       "[label] added curved label id=3 text=\"River\"\n[label] added callout id=4 text=\"Here\"\n"},
      {"removal searches both tables",
       {cmd::AddLabel{.text = "P"}, cmd::AddLineLabel{.text = "L", .polyline = path}, cmd::RemoveLabel{2},
        cmd::RemoveCallout{1}, cmd::RemoveLabel{1}, cmd::RemoveLabel{99}},
       "[label] added id=1 text=\"P\"\n[label] added line label id=2 text=\"L\"\n[label] remove id=2 success=true\n"
       "[label] remove callout id=1 success=true\n[label] remove id=1 success=false\n"
       "[label] remove id=99 success=false\n"},
      {"clearing keeps the counter",
       {cmd::AddLabel{.text = "a"}, cmd::ClearLabels{}, cmd::AddLabel{.text = "b"}},
       "[label] added id=1 text=\"a\"\n[label] cleared all labels\n[label] added id=2 text=\"b\"\n"},
      {"settings",
       {cmd::SetLabelsEnabled{false}, cmd::SetLabelsEnabled{true}, cmd::SetLabelZoom{-1.0f},
        cmd::SetLabelZoom{2.345f}, cmd::SetMaxVisibleLabels{7}},
       "[label] enabled=false\n[label] enabled=true\n[label] zoom=-1.00\n[label] zoom=2.35\n[label] max_visible=7\n"},
      {"requests that change nothing",
       {cmd::SetLabelTypography{.tracking = 2.0f}, cmd::SetDeclutterAlgorithm{.algorithm = "Annealing", .seed = 3}},
       "[label] typography settings updated\n[label] declutter algorithm set to: Annealing\n"},
  };
  // Each case starts from a fresh Viewer so ids restart at 1. SCOPED_TRACE tags any failure with
  // the case name, and nothing may reach stderr.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    const Output o = run(v, c.commands);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
}

// The seven adds take ids 1 to 7 in command order. Plain and styled labels and both callouts land
// in point_labels as 1 to 4, and the two line labels and the curved label land in line_labels as 5
// to 7.
TEST(LabelCommands, StoredStatesAndStyles) {
  Viewer v;
  const std::vector<std::array<float, 3>> path{{0, 0, 0}, {10, 0, 0}};
  run(v, {cmd::AddLabel{.text = "plain", .world_pos = {1, 2, 3}},
          cmd::AddLabel{.text = "styled", .size = 20.0f, .color = std::array<float, 4>{1, 0, 0, 1}, .priority = 4,
                        .min_zoom = 0.5f, .offset = std::array<float, 2>{3, 4}, .rotation = 30.0f, .underline = true,
                        .leader = true, .horizon_fade_angle = 0.0f},
          cmd::AddCallout{.text = "with offset", .offset = std::array<float, 2>{5, 6}, .text_size = 18.0f},
          cmd::AddCallout{.text = "without"},
          cmd::AddLineLabel{.text = "Along", .polyline = path, .placement = "Along"},
          cmd::AddLineLabel{.text = "along", .polyline = path, .halo_width = 0.0f, .placement = "along",
                            .repeat_distance = 50.0f, .max_zoom = 3.0f},
          cmd::AddCurvedLabel{.text = "curved", .polyline = path, .priority = 2, .tracking = 1.0f},
          cmd::SetLabelZoom{-1.0f}, cmd::SetMaxVisibleLabels{0}, cmd::SetLabelsEnabled{false}});

  // An AddLabel given only text and position gets the stored defaults checked here, including a
  // max_zoom of the float maximum, meaning no upper zoom limit.
  const LabelStyle& plain = v.labels.point_labels.at(1).style;
  EXPECT_EQ(plain.size, 14.0f);
  EXPECT_EQ(plain.color, (std::array<float, 4>{0.1f, 0.1f, 0.1f, 1.0f}));
  EXPECT_EQ(plain.halo_color, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.8f}));
  EXPECT_EQ(plain.halo_width, 1.5f);
  EXPECT_EQ(plain.min_zoom, 0.0f);
  EXPECT_EQ(plain.max_zoom, std::numeric_limits<float>::max());
  EXPECT_EQ(plain.horizon_fade_angle, 5.0f);
  EXPECT_FALSE(plain.flags.underline || plain.flags.small_caps || plain.flags.leader);
  const Label& first = v.labels.point_labels.at(1);
  EXPECT_EQ(first.world_position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_TRUE(first.visible);
  // No screen position exists until a layout pass has run.
  EXPECT_FALSE(first.screen_position);
  EXPECT_EQ(first.opacity, 1.0f);

  const LabelStyle& styled = v.labels.point_labels.at(2).style;
  EXPECT_EQ(styled.size, 20.0f);
  EXPECT_EQ(styled.priority, 4);
  EXPECT_EQ(styled.min_zoom, 0.5f);
  EXPECT_EQ(styled.offset, (std::array<float, 2>{3, 4}));
  EXPECT_EQ(styled.rotation, 30.0f);
  EXPECT_TRUE(styled.flags.underline && styled.flags.leader && !styled.flags.small_caps);
  EXPECT_EQ(styled.horizon_fade_angle, 0.0f);

  // A callout with an offset is stored as a point label with the leader flag set, and its
  // text_size becomes the style's size.
  const LabelStyle& callout = v.labels.point_labels.at(3).style;
  EXPECT_TRUE(callout.flags.leader);
  EXPECT_EQ(callout.offset, (std::array<float, 2>{5, 6}));
  EXPECT_EQ(callout.size, 18.0f);
  // A callout without an offset gets no leader and a zero offset.
  const LabelStyle& bare = v.labels.point_labels.at(4).style;
  EXPECT_FALSE(bare.flags.leader);
  EXPECT_EQ(bare.offset, (std::array<float, 2>{0, 0}));

  // Placement matching is case-sensitive: "Along" leaves along at 0 and repeat distance at 0,
  // while "along" sets it to 1.
  const LineLabel& capital = v.labels.line_labels.at(5);
  EXPECT_EQ(capital.along, 0);
  EXPECT_EQ(capital.repeat_distance, 0.0f);
  const LineLabel& along = v.labels.line_labels.at(6);
  EXPECT_EQ(along.along, 1);
  EXPECT_EQ(along.repeat_distance, 50.0f);
  EXPECT_EQ(along.style.max_zoom, 3.0f);
  EXPECT_EQ(along.style.halo_width, 0.0f);
  EXPECT_EQ(along.polyline, path);
  const LineLabel& curved = v.labels.line_labels.at(7);
  EXPECT_EQ(curved.along, 1);
  EXPECT_EQ(curved.style.priority, 2);

  // The settings are stored as given: a zoom of -1 is not clamped, and a budget of 0 is kept.
  EXPECT_EQ(v.labels.zoom, -1.0f);
  EXPECT_EQ(v.labels.max_visible, 0u);
  EXPECT_FALSE(v.labels.enabled);
}

// Writes test inputs into a scratch directory. png fills every channel byte of a w x h image with
// value, so the default is opaque white. text writes raw bytes, so malformed JSON and a fake PNG
// can be produced.
class LabelAtlasCommand : public ::testing::Test {
 protected:
  std::string png(const std::string& name, uint32_t w, uint32_t h, uint8_t value = 255) {
    const std::string path = dir_.file(name);
    std::vector<uint8_t> rgba(size_t(w) * h * 4, value);
    EXPECT_TRUE(write_png_rgba8(path, rgba, w, h, PngCompression::Fast, PngFilter::None));
    return path;
  }
  std::string text(const std::string& name, const std::string& body) {
    const std::string path = dir_.file(name);
    mervane::test::write_bytes(path, std::vector<uint8_t>(body.begin(), body.end()));
    return path;
  }
  mervane::test::ScratchDir dir_;
};

// The glyph key "65" is read as a code point, and the key "A" is not taken as a glyph, so one
// glyph remains. The uv values are x/width, y/height, (x+w)/width and (y+h)/height: 10/256,
// 20/128, 18/256 and 36/128. The advance equals the width, 8.
TEST_F(LabelAtlasCommand, LoadsSizeAndGlyphsAndKeepsThePreviousOnFailure) {
  auto v = test::headless_viewer();
  const std::string image = png("atlas.png", 256, 128);
  const std::string metrics = text("atlas.json", R"({"font_size": 24, "glyphs": {"65": {"x": 10, "y": 20,
      "w": 8, "h": 16}, "A": {"x": 1}}})");
  Output o = run(*v, {cmd::LoadLabelAtlas{image, metrics}});
  EXPECT_EQ(o.out, "[label] atlas loaded from " + image + "\n");
  EXPECT_EQ(o.err, "");
  const LabelAtlas& atlas = v->labels.atlas;
  ASSERT_TRUE(atlas.texture);
  EXPECT_EQ(wgpuTextureGetWidth(atlas.texture.get()), 256u);
  EXPECT_EQ(wgpuTextureGetHeight(atlas.texture.get()), 128u);
  EXPECT_EQ(atlas.font_size, 24.0f);
  ASSERT_EQ(atlas.glyphs.size(), 1u);
  const AtlasGlyph& g = atlas.glyphs.at(65);
  EXPECT_EQ(g.uv, (std::array<float, 4>{0.0390625f, 0.15625f, 0.0703125f, 0.28125f}));
  EXPECT_EQ(g.adv, 8.0f);
  // Kept so each failing load below can be shown to leave the same texture in place.
  const WGPUTexture loaded = atlas.texture.get();

  // One pixel wider than the device's largest 2D texture dimension, so the size check refuses the
  // image before upload.
  const uint32_t limit = gpu::device_limits(v->device.get()).maxTextureDimension2D;
  const std::string wide = png("wide.png", limit + 1, 1);
  const std::string unclosed = text("unclosed.json", R"({"font_size": 20, "glyphs": {"66": {"w": 4})");
  // Each failure must print nothing on stdout and exactly one stderr line starting with the case's
  // prefix, and must keep the earlier texture and its single glyph.
  struct Case {
    std::string png, metrics, err_prefix;
  } cases[] = {
      {dir_.file("missing.png"), metrics, "[label] failed to load atlas: Failed to load atlas PNG: "},
      {text("bad.png", "not a png"), metrics, "[label] failed to load atlas: Failed to load atlas PNG: "},
      {image, dir_.file("missing.json"), "[label] failed to load atlas: Failed to read metrics JSON: "},
      {wide, metrics, "[label] failed to load atlas: label atlas " + std::to_string(limit + 1) + "x1 exceeds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png + " " + c.metrics);
    o = run(*v, {cmd::LoadLabelAtlas{c.png, c.metrics}});
    EXPECT_EQ(o.out, "");
    // rfind with position 0 returns 0 only when the error starts with the prefix.
    EXPECT_EQ(o.err.rfind(c.err_prefix, 0), 0u) << o.err;
    // The single newline must be the last character, which makes the error exactly one line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
    EXPECT_EQ(v->labels.atlas.texture.get(), loaded);
    EXPECT_EQ(v->labels.atlas.glyphs.size(), 1u);
  }

  // A glyph object without its closing brace has no glyphs: the fallback set.
  o = run(*v, {cmd::LoadLabelAtlas{image, unclosed}});
  // An unclosed glyph object is not an error. The load succeeds with the fallback glyph set of 95
  // entries, where 'B' advances 12.
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(v->labels.atlas.glyphs.size(), 95u);
  EXPECT_EQ(v->labels.atlas.glyphs.at('B').adv, 12.0f);
}

// The label "AA" sits on the orbit target at the origin, which projects to the centre of the 64 x
// 48 window. With no halo, it yields two glyph instances. The opaque white atlas glyph tinted red
// should turn the centre pixel red.
TEST_F(LabelAtlasCommand, LabelPassDrawsTheLayoutOverTheWindow) {
  using namespace testing_probe;
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *p.viewer;
  v.gate_warned = true;
  // One opaque glyph 'A' over the whole 8 x 16 image, at font size 16.
  const Output loaded = run(v, {cmd::LoadLabelAtlas{png("solid.png", 8, 16),
                                                    text("solid.json", R"({"font_size": 16, "glyphs": {"65":
                                                        {"x": 0, "y": 0, "w": 8, "h": 16}}})")}});
  ASSERT_EQ(loaded.err, "");
  LabelStyle red;
  red.size = 16.0f;
  red.color = {1.0f, 0.0f, 0.0f, 1.0f};
  red.halo_width = 0.0f;
  red.horizon_fade_angle = 0.0f;  // no fade whatever the eye's height
  const uint64_t id = viewer_add_label(v, "AA", {0.0f, 0.0f, 0.0f}, red);  // the orbit target: window centre

  auto centre_pixel = [&] {
    auto px = read_texture_tight(v.device.get(), v.queue.get(), p.surface->last.get(), 64, 48,
                                 WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(px);
    // The byte offset of row 24, column 32 in tightly packed RGBA8: (24 x 64 + 32) x 4 = 6272.
    const size_t at = (24 * 64 + 32) * 4;
    return px ? std::array<uint8_t, 4>{(*px)[at], (*px)[at + 1], (*px)[at + 2], (*px)[at + 3]}
              : std::array<uint8_t, 4>{};
  };
  // The frame's stderr output is captured and discarded so it does not clutter the test log.
  testing::internal::CaptureStderr();
  ASSERT_EQ(render_frame(v), FrameStatus::Ok);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(v.labels.point_labels.at(id).visible);
  EXPECT_EQ(v.labels.glyph_instances.size(), 2u);
  const auto drawn = centre_pixel();
  EXPECT_GT(drawn[0], 200);
  EXPECT_LT(drawn[2], 30);

  // Switched off: the fallback alone.
  run(v, {cmd::SetLabelsEnabled{false}});
  ASSERT_EQ(render_frame(v), FrameStatus::Ok);
  const auto plain = centre_pixel();
  EXPECT_LT(plain[0], 30);
  EXPECT_GT(plain[2], 20);

  // A snapshot texture of twice the size gets the labels at the same relative
  // place: the overlay keeps the window's resolution.
  run(v, {cmd::SetLabelsEnabled{true}});
  // Builds the frame by hand so a snapshot texture can be attached after geometry and lighting and
  // before the overlays. That lets the test read the overlay pass's output at 128 x 96.
  FrameStatus failure = FrameStatus::Lost;
  auto frame = begin_frame(v, failure);
  ASSERT_TRUE(frame);
  const RenderGate gate = render_geometry_and_lighting(v, frame->encoder.get());
  v.snapshot_texture = gpu::create_texture(v.device.get(), {.label = "test.snapshot", .width = 128, .height = 96,
                                                            .format = WGPUTextureFormat_RGBA8Unorm,
                                                            .usage = WGPUTextureUsage_RenderAttachment |
                                                                     WGPUTextureUsage_CopySrc})
                           .value();
  render_overlays_and_terrain(v, *frame, gate);
  ASSERT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
  auto snap = read_texture_tight(v.device.get(), v.queue.get(), v.snapshot_texture.get(), 128, 96,
                                 WGPUTextureFormat_RGBA8Unorm);
  ASSERT_TRUE(snap);
  // The centre, (48 x 128 + 64) x 4, must be red because the overlay is placed at the same
  // relative spot. The pixel at (2, 2) must keep red 0, since the pass draws nothing outside the
  // label quads.
  const size_t centre = (48 * 128 + 64) * 4, corner = (2 * 128 + 2) * 4;
  EXPECT_GT((*snap)[centre], 200);
  EXPECT_EQ((*snap)[corner], 0);  // untouched outside the labels
  v.snapshot_texture = {};

  // The label viewport follows a resize.
  resize_viewer_targets(v, 128, 96);
  EXPECT_EQ(v.labels.viewport, (std::array<float, 2>{128.0f, 96.0f}));
}

}  // namespace
}  // namespace mervane::viewer
