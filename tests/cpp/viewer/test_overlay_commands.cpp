/*
 * Tests that overlay commands sent through execute_terrain_command print the expected stdout and
 * stderr lines and leave the overlay stack and the PBR overlay settings in the expected state. The
 * helpers work together: terrain_viewer loads a 40 x 30 ramp terrain, png writes one-colour images
 * to load, load fills a LoadOverlay command, and run executes it and captures its output. Each
 * test checks a different part: what happens without terrain, building and rebuilding the
 * composite, how opacity, visibility and removal interact with the enabled switch, and how failed
 * loads are reported.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "dem_files.hpp"
#include "gpu/device.hpp"
#include "util/png_writer.hpp"
#include "viewer/terrain/commands.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;
using terrain_scene::execute_terrain_command;
using namespace testing_probe;

using testing_probe::Output;
using testing_probe::captured;

Output run(Viewer& v, const ViewerCmd& command) {
  // Every command run through here must return true from execute_terrain_command, even one that
  // only reports an error, such as a load with no terrain or an unreadable file.
  return captured([&] { EXPECT_TRUE(execute_terrain_command(v, command)); });
}

// A w x h PNG of one opaque colour.
std::string png(const std::string& name, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba = {255, 0, 0, 255}) {
  const fs::path p = dem_path(name);
  std::vector<uint8_t> px;
  // Each pixel adds its four RGBA bytes, so a 3 x 2 image gives 24 bytes.
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
  EXPECT_TRUE(write_png_rgba8(p.string(), px, w, h, PngCompression::Fast, PngFilter::None));
  return p.string();
}

// 40 x 30 terrain: the composite is built at that size.
Probe terrain_viewer() {
  const fs::path dem = dem_path("overlay_ramp.tif");
  EXPECT_TRUE(write_ramp_dem(dem, 40, 30, 100.0f, 1.0f));
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  // The load output is captured and thrown away, so each later run sees only its own lines;
  // success is checked through has_terrain below, not through the call's return value.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  execute_terrain_command(*p.viewer, cmd::LoadTerrain{dem.string()});
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(p.viewer->terrain_viewer && p.viewer->terrain_viewer->has_terrain());
  return p;
}

cmd::LoadOverlay load(const std::string& name, const std::string& path, std::optional<Floats4> extent = {},
                      std::optional<float> opacity = {}, std::optional<int32_t> z = {}) {
  // Fields left as nullopt let the command apply its own defaults for extent, opacity and z order.
  return cmd::LoadOverlay{.name = name, .path = path, .extent = extent, .opacity = opacity, .z_order = z};
}

// With no terrain, only LoadOverlay and ListOverlays print anything, and no command may create a
// terrain viewer as a side effect.
TEST(OverlayCommands, WithoutSceneOnlyLoadAndListSpeak) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  const Output l = run(v, load("a", "a.png"));
  EXPECT_EQ(l.out, "[overlay] LoadOverlay command received: name='a' path='a.png'\n");
  EXPECT_EQ(l.err, "[overlay] No terrain loaded - load terrain first (terrain_viewer is None)\n");
  EXPECT_EQ(run(v, cmd::ListOverlays{}).out, "[overlay] No terrain loaded\n");
  const ViewerCmd quiet[] = {cmd::RemoveOverlay{0}, cmd::SetOverlayVisible{0, false}, cmd::SetOverlayOpacity{0, 0.5f},
                             cmd::SetGlobalOverlayOpacity{0.5f}, cmd::SetOverlaysEnabled{true},
                             cmd::SetOverlaySolid{false}};
  for (const ViewerCmd& c : quiet) {
    const Output o = run(v, c);
    EXPECT_EQ(o.out + o.err, "");
  }
  EXPECT_FALSE(v.terrain_viewer);
}

// The composite takes the terrain's size, not the image's size: a 3 x 2 image gives a 40 x 30 =
// 1200 pixel composite, and a full-cover layer makes all 1200 pixels non-zero.
TEST(OverlayCommands, LoadBuildsTheCompositeAtTerrainSize) {
  Probe p = terrain_viewer();
  Viewer& v = *p.viewer;
  const std::string full = png("full.png", 3, 2);
  const Output o = run(v, load("full", full));
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "[overlay] LoadOverlay command received: name='full' path='" + full + "'\n"
                   "[overlay] terrain_viewer exists, calling add_overlay_image...\n"
                   "[overlay] Added layer 'full' (id=0, 3x2)\n"
                   "[overlay] Composite non-zero alpha pixels: 1200 / 1200\n"
                   "[overlay] Built composite texture 40x30 from 1 visible layers\n"
                   "[overlay] Loaded 'full' from " + full + " (id=0)\n");
  auto& scene = *v.terrain_viewer;
  ASSERT_TRUE(scene.overlay_stack);
  EXPECT_TRUE(scene.pbr_config.overlay.enabled);
  EXPECT_EQ(scene.overlay_stack->composite_width, 40u);
  EXPECT_EQ(scene.overlay_stack->composite_height, 30u);
  EXPECT_FALSE(scene.overlay_stack->dirty);
  // The texture handle is kept so the last step can check that a command that changes nothing does
  // not rebuild the texture.
  const WGPUTexture first = scene.overlay_stack->composite.get();

  // The middle rectangle: columns 10 ..= 30, rows 8 ..= 22.
  const Output mid = run(v, load("mid", png("mid.png", 2, 2), Floats4{0.25f, 0.25f, 0.75f, 0.75f}, 1.0f, 1));
  // The full layer still lies under the new one, so coverage stays at 1200.
  EXPECT_NE(mid.out.find("Composite non-zero alpha pixels: 1200 / 1200\n"), std::string::npos);
  EXPECT_NE(mid.out.find("from 2 visible layers\n"), std::string::npos);
  // With layer 0 hidden, only the middle rectangle stays: 21 columns x 15 rows = 315 pixels.
  EXPECT_EQ(run(v, cmd::SetOverlayVisible{0, false}).out,
            "[overlay] Composite non-zero alpha pixels: 315 / 1200\n"
            "[overlay] Built composite texture 40x30 from 1 visible layers\n"
            "[overlay] id=0 visible=false\n");
  // Same size, nothing changed: no rebuild, same texture.
  EXPECT_EQ(run(v, cmd::SetOverlayVisible{0, false}).out, "[overlay] id=0 visible=false\n");
  EXPECT_EQ(scene.overlay_stack->composite.get(), first);
}

TEST(OverlayCommands, OpacityVisibilityAndRemovalKeepTheEnabledSwitch) {
  Probe p = terrain_viewer();
  Viewer& v = *p.viewer;
  const std::string img = png("layer.png", 2, 2);
  // The three loads get ids 0, 1 and 2 with z orders 2, 1 and 2, so the list sorts by z and keeps
  // ids with equal z in load order: [1, 0, 2].
  for (int32_t z : {2, 1, 2}) run(v, load("l" + std::to_string(z), img, std::nullopt, std::nullopt, z));
  EXPECT_EQ(run(v, cmd::ListOverlays{}).out, "[overlay] Loaded overlays: [1, 0, 2]\n");
  auto& scene = *v.terrain_viewer;
  auto& stack = *scene.overlay_stack;

  // The opacity is set straight on the layer to 0.5005; a request for 0.5 is still printed, but
  // the stored value stays as it was.
  stack.layers[0].opacity = 0.5005f;
  EXPECT_EQ(run(v, cmd::SetOverlayOpacity{0, 0.5f}).out, "[overlay] id=0 opacity=0.50\n");
  EXPECT_FLOAT_EQ(stack.layers[0].opacity, 0.5005f);
  struct OpacityCase {
    float given, stored;
    const char* line;
  };
  // The line prints the value as given (7.00, -2.00), but the stored value is clamped to the range
  // 0 to 1.
  const OpacityCase opacity_cases[] = {{7.0f, 1.0f, "[overlay] id=1 opacity=7.00\n"},
                                       {-2.0f, 0.0f, "[overlay] id=1 opacity=-2.00\n"},
                                       {0.25f, 0.25f, "[overlay] id=1 opacity=0.25\n"}};
  for (const auto& c : opacity_cases) {
    const Output o = run(v, cmd::SetOverlayOpacity{1, c.given});
    EXPECT_NE(o.out.find(c.line), std::string::npos) << o.out;
    EXPECT_FLOAT_EQ(stack.layers[1].opacity, c.stored);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  run(v, cmd::SetOverlayOpacity{1, nan});
  // A NaN opacity is stored as 0.
  EXPECT_EQ(stack.layers[1].opacity, 0.0f);

  // Hidden layer removed while others stay visible: switch untouched.
  run(v, cmd::SetOverlayVisible{2, false});
  // The switch is forced on first, so the next check shows that the removal leaves it alone rather
  // than setting it.
  scene.pbr_config.overlay.enabled = true;
  // The removal line is followed straight away by a Composite line, so removing a layer rebuilds
  // the composite.
  EXPECT_NE(run(v, cmd::RemoveOverlay{2}).out.find("[overlay] Removed layer 'l2' (id=2)\n[overlay] Composite"),
            std::string::npos);
  EXPECT_TRUE(scene.pbr_config.overlay.enabled);
  // Layer 1 is at opacity 0, so removing layer 0 leaves nothing visible.
  EXPECT_NE(run(v, cmd::RemoveOverlay{0}).out.find("[overlay] Removed overlay id=0\n"), std::string::npos);
  EXPECT_FALSE(scene.pbr_config.overlay.enabled);
  // A second removal of the same id goes to stderr as not found.
  EXPECT_EQ(run(v, cmd::RemoveOverlay{0}).err, "[overlay] Overlay id=0 not found\n");
  EXPECT_EQ(run(v, cmd::ListOverlays{}).out, "[overlay] Loaded overlays: [1]\n");
  // Ids are not reused after a removal: the next id stays 3.
  EXPECT_EQ(stack.next_id, 3u);

  // The global opacity follows the same rule as per-layer opacity: it is printed as given, clamped
  // when stored, and NaN becomes 0.
  EXPECT_EQ(run(v, cmd::SetGlobalOverlayOpacity{3.0f}).out, "[overlay] global opacity=3.00\n");
  EXPECT_EQ(scene.pbr_config.overlay.opacity, 1.0f);
  run(v, cmd::SetGlobalOverlayOpacity{nan});
  EXPECT_EQ(scene.pbr_config.overlay.opacity, 0.0f);
  EXPECT_EQ(run(v, cmd::SetOverlaySolid{false}).out, "[overlay] solid=false\n");
  EXPECT_FALSE(scene.pbr_config.overlay.solid);
  EXPECT_EQ(run(v, cmd::SetOverlaysEnabled{true}).out, "[overlay] enabled=true\n");
  EXPECT_TRUE(scene.pbr_config.overlay.enabled);
}

// Writes the value big-endian, as PNG chunk fields require; for example, 13 becomes 00 00 00 0D.
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A PNG whose header claims `width` x 1, followed by a two-byte IDAT: far
// too little data for the size it announces.
std::string png_header_only(const std::string& name, uint32_t width) {
  // The PNG signature, then the IHDR chunk length (13) and its type.
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  put_u32(b, width);
  // Height 1, bit depth 8, colour type 6 (RGBA), then zero compression, filter and interlace
  // fields.
  b.insert(b.end(), {0, 0, 0, 1, 8, 6, 0, 0, 0});
  // The chunk CRC covers the type and data: it starts at offset 12, after the 8-byte signature and
  // 4-byte length, and spans 4 + 13 = 17 bytes.
  put_u32(b, crc32(0, b.data() + 12, 17));
  const size_t idat = b.size();
  put_u32(b, 2);
  b.insert(b.end(), {'I', 'D', 'A', 'T', 0x78, 0x9c});
  // This CRC covers the 4 type bytes plus the 2 data bytes.
  put_u32(b, crc32(0, b.data() + idat + 4, 6));
  const fs::path p = dem_path(name);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return p.string();
}

// Three loads fail in different ways. None of them adds a layer, uses up an id or turns the
// overlay switch on.
TEST(OverlayCommands, UnreadableImagesLeaveTheStackAlone) {
  Probe p = terrain_viewer();
  Viewer& v = *p.viewer;
  const fs::path garbage = dem_path("garbage.png");
  std::ofstream(garbage) << "not an image";
  // The oversized width is one more than the device's own 2D texture limit, so the case follows
  // whatever device the probe gets.
  const uint32_t limit = gpu::device_limits(v.device.get()).maxTextureDimension2D;
  const std::string missing = dem_path("missing.png").string();
  const std::string huge = png_header_only("huge.png", limit + 1);
  struct Case {
    std::string path, cause;
  };
  const Case cases[] = {
      {missing, "No such file or directory (os error 2)"},
      {garbage.string(), "The image format could not be determined"},
      {huge, "PNG: image of " + std::to_string(limit + 1) + "x1 exceeds the decoding limit (" +
                 std::to_string(limit) + " per side"},
  };
  for (const Case& c : cases) {
    const Output o = run(v, load("bad", c.path));
    // rfind at position 0 is a starts-with test, so any text after the cause is allowed.
    EXPECT_EQ(o.err.rfind("[overlay] Failed to load 'bad': Failed to load overlay image '" + c.path + "': " +
                              c.cause, 0),
              0u)
        << o.err;
  }
  ASSERT_TRUE(v.terrain_viewer->overlay_stack);
  EXPECT_TRUE(v.terrain_viewer->overlay_stack->layers.empty());
  EXPECT_EQ(v.terrain_viewer->overlay_stack->next_id, 0u);
  EXPECT_FALSE(v.terrain_viewer->pbr_config.overlay.enabled);
  EXPECT_EQ(run(v, cmd::ListOverlays{}).out, "[overlay] No overlays loaded\n");

  // Opacities beyond 0..1 are clamped on load (NaN to 0).
  const std::string img = png("clamped.png", 1, 1);
  // The stack is empty after the failures, so these two loads become layers 0 and 1.
  run(v, load("big", img, std::nullopt, 1e30f));
  run(v, load("nan", img, std::nullopt, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(v.terrain_viewer->overlay_stack->layers[0].opacity, 1.0f);
  EXPECT_EQ(v.terrain_viewer->overlay_stack->layers[1].opacity, 0.0f);
}

}  // namespace
}  // namespace mervane::viewer
