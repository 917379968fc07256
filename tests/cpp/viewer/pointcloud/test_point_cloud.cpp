// Point clouds in the viewer: LAS files written by laspy (through the
// build's Python embedded in the test binary) loaded by the point-cloud
// commands, their exact lines, the kept records, the rules of failed loads,
// the drawn passes and the orbit camera's keys and mouse.
#include <gtest/gtest.h>

#include <Python.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/pointcloud/commands.hpp"
#include "viewer/pointcloud/loader.hpp"
#include "viewer/scene_camera.hpp"
#include "../viewer_probe.hpp"
#include "../../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;
using testing_probe::probe_viewer;

// ten.las: 10 points, x = 100 + 10 i, y = 200 + 5 i, z = i, intensity 100 i.
// same.las: 3 coloured points of intensity 7. empty.las: a header, no points.
// Beside them: a text file, a cut copy, a copy whose header claims 4e9
// points, and a zero-byte file. Removed when the program ends.
const fs::path& las_dir() {
  static const test::ScratchDir folder("viewer-las");
  // The lambda runs once per process, on the first call. It starts the embedded Python without
  // signal handlers and puts the build's site-packages first on sys.path, so that it finds laspy
  // there. The 0.01 scales store coordinates in steps of 0.01. cut.las drops the last 45 bytes of
  // ten.las.
  static const fs::path dir = [] {
    const fs::path& d = folder.path();
    Py_InitializeEx(0);
    const std::string script =
        "import sys\nsys.path[:0] = ['" MERVANE_TEST_SITE_PACKAGES "']\n"
        "import laspy, numpy as np, struct\n"
        "d = '" + d.string() + "/'\n"
        "def write(name, fmt, x, y, z, intensity, rgb=None):\n"
        "    h = laspy.LasHeader(point_format=fmt, version='1.2')\n"
        "    h.scales = np.array([0.01, 0.01, 0.01]); h.offsets = np.zeros(3)\n"
        "    las = laspy.LasData(h)\n"
        "    las.x = x; las.y = y; las.z = z; las.intensity = np.asarray(intensity, np.uint16)\n"
        "    if rgb is not None: las.red, las.green, las.blue = rgb\n"
        "    las.write(d + name)\n"
        "i = np.arange(10, dtype=float)\n"
        "write('ten.las', 0, 100 + 10 * i, 200 + 5 * i, i, 100 * np.arange(10))\n"
        "write('same.las', 2, [1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [0.0, 0.0, 0.0], [7, 7, 7],\n"
        "      (np.array([65535, 0, 0], np.uint16), np.array([0, 65535, 0], np.uint16), np.zeros(3, np.uint16)))\n"
        "write('empty.las', 0, [], [], [], [])\n"
        "open(d + 'foreign.las', 'w').write('x,y,z\\n1,2,3\\n')\n"
        "whole = open(d + 'ten.las', 'rb').read()\n"
        "open(d + 'cut.las', 'wb').write(whole[:len(whole) - 45])\n"
        "claim = bytearray(whole); claim[107:111] = struct.pack('<I', 4000000000)\n"
        "open(d + 'billions.las', 'wb').write(claim)\n"
        "open(d + 'zero.las', 'wb').close()\n";
    // If the script fails, the path is left empty. REQUIRE_LASPY checks for that and skips the
    // test.
    if (PyRun_SimpleString(script.c_str()) != 0) return fs::path();
    return d;
  }();
  return dir;
}

// Any call makes the files first if they do not exist yet.
std::string las(const char* name) { return (las_dir() / name).string(); }

#define REQUIRE_LASPY() \
  if (las_dir().empty()) GTEST_SKIP() << "laspy is not importable from " MERVANE_TEST_SITE_PACKAGES

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline adds no empty entry for a final newline, and it keeps a last line that has no newline.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Output {
  std::vector<std::string> out, err;
};

// gtest captures cannot be nested, so each run takes both streams and hands them back before
// returning. The command must report that it was handled, which Quit does not.
Output run(Viewer& v, const ViewerCmd& command) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(execute_point_cloud_cmd(v, command));
  Output o;
  o.out = lines_of(testing::internal::GetCapturedStdout());
  o.err = lines_of(testing::internal::GetCapturedStderr());
  return o;
}

cmd::LoadPointCloud load_cmd(const std::string& path, float size, uint64_t max_points,
                             std::optional<std::string> mode = std::nullopt) {
  return {.path = path, .point_size = size, .max_points = max_points, .color_mode = std::move(mode)};
}

TEST(ViewerPointCloud, StrideKeepsEveryOtherPointWithTheExactLines) {
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *probe.viewer;
  const std::string path = las("ten.las");
  // Ten points with a limit of 4 give stride 2. The loader takes file points 0, 2, 4 and 6 and
  // stops at the limit.
  const Output o = run(v, load_cmd(path, 2.0f, 4));
  EXPECT_EQ(o.err, (std::vector<std::string>{
                       "[pointcloud] Loading: " + path + " (size=2, max=4, mode=None)",
                       "[pointcloud] Creating PointCloudState...",
                       "[pointcloud] PointCloudState created",
                       "[pointcloud] Loading file...",
                       "[pointcloud] Opening file: " + path,
                       "[pointcloud] File has 10 points",
                       "[pointcloud] Bounds: X(100.0, 190.0) Y(200.0, 245.0) Z(0.0, 9.0)",
                       "[pointcloud] Loading 4 points (stride 2)",
                       "[pointcloud] Original center: (130.0, 3.0, 215.0)",
                       "[pointcloud] Extent: (60.0, 6.0, 30.0)",
                       "[pointcloud] Loaded 4 points",
                       "[pointcloud] Bounds: (-30.0, -3.0, -15.0) - (30.0, 3.0, 15.0)",
                       "[pointcloud] Center: (0.0, 0.0, 0.0)",
                       "[pointcloud] Load complete, returning to render loop",
                   }));
  EXPECT_EQ(o.out, (std::vector<std::string>{
                       "[pointcloud] Loaded 4 points total",
                       "[pointcloud] Has RGB: false",
                       "[pointcloud] Intensity range: 0 - 600",
                       "[pointcloud] Sample point - rgb: [1.0, 1.0, 1.0], intensity: 0",
                       "[pointcloud] Normalized intensity to 0-1 range",
                       "[pointcloud] Final sample - rgb: [1.0, 1.0, 1.0], intensity: 0.000, elev: 0.000",
                       "[pointcloud] Data flags - has_rgb: false, has_intensity: true",
                   }));
  ASSERT_TRUE(v.point_cloud);
  const auto& s = *v.point_cloud;
  ASSERT_EQ(s.point_count, 4u);
  ASSERT_EQ(s.points.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    const int i = 2 * k;  // file points 0, 2, 4, 6
    SCOPED_TRACE(i);
    const auto& p = s.points[k];
    EXPECT_NEAR(p.position[0], 100 + 10 * i - 130, 1e-3);
    EXPECT_NEAR(p.position[1], i - 3, 1e-3);  // file z is up
    EXPECT_NEAR(p.position[2], 200 + 5 * i - 215, 1e-3);
    // Elevation is divided by the whole file's z range 0..9, not the kept range 0..6. File point 6
    // therefore gets 6/9, not 1.
    EXPECT_NEAR(p.elevation_norm, i / 9.0, 1e-6);
    EXPECT_FLOAT_EQ(p.intensity, i / 6.0f);
    // The per-point size stays 1. The command's size of 2 goes to the state's point_size.
    EXPECT_EQ(p.size, 1.0f);
    EXPECT_EQ(p.reserved, (std::array<uint32_t, 3>{}));
  }
  EXPECT_TRUE(s.has_intensity);
  EXPECT_FALSE(s.has_rgb);
  EXPECT_TRUE(s.instance_buffer);
  // Each point takes 48 bytes of instance buffer.
  EXPECT_EQ(wgpuBufferGetSize(s.instance_buffer.get()), 4u * 48u);
}

TEST(ViewerPointCloud, EqualIntensitiesBecomeHalfAndColoursAreKept) {
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  // All three intensities are 7, so the range is zero and every point gets 0.5. Since all z are 0,
  // elevation comes out as 0.5 too. Colour channels of 65535 read as 1.0.
  const Output o = run(*probe.viewer, load_cmd(las("same.las"), 3.0f, 100, "RGB"));
  EXPECT_EQ(o.out, (std::vector<std::string>{
                       "[pointcloud] Loaded 3 points total",
                       "[pointcloud] Has RGB: true",
                       "[pointcloud] Intensity range: 7 - 7",
                       "[pointcloud] Sample point - rgb: [1.0, 0.0, 0.0], intensity: 7",
                       "[pointcloud] All intensities same, using 0.5",
                       "[pointcloud] Final sample - rgb: [1.0, 0.0, 0.0], intensity: 0.500, elev: 0.500",
                       "[pointcloud] Data flags - has_rgb: true, has_intensity: false",
                   }));
  const auto& s = *probe.viewer->point_cloud;
  EXPECT_EQ(s.color_mode, PointColorMode::Rgb);
  // Equal intensities are reported as carrying no intensity, and has_rgb comes from the colour
  // fields.
  EXPECT_FALSE(s.has_intensity);
  for (const auto& p : s.points) EXPECT_EQ(p.intensity, 0.5f);
  EXPECT_EQ(s.points[1].rgb, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
}

TEST(ViewerPointCloud, ModeAndSizeRules) {
  struct Case {
    std::optional<std::string> mode;
    float size;
    PointColorMode expected_mode;
    float expected_size;
  };
  const Case cases[] = {
      {"RGB", 100.0f, PointColorMode::Rgb, 50.0f},
      {"intensity", 0.1f, PointColorMode::Intensity, 0.5f},
      {"rgb ", 7.5f, PointColorMode::Elevation, 7.5f},
      {std::nullopt, 2.0f, PointColorMode::Elevation, 2.0f},
  };
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *probe.viewer;
  // Before any load the parameters command does nothing, silently.
  const Output before = run(v, cmd::SetPointCloudParams{.point_size = 9.0f, .visible = false, .color_mode = "rgb"});
  EXPECT_TRUE(before.out.empty() && before.err.empty());
  EXPECT_FALSE(v.point_cloud);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.value_or("None"));
    run(v, load_cmd(las("ten.las"), c.size, 100, c.mode));
    EXPECT_EQ(v.point_cloud->color_mode, c.expected_mode);
    EXPECT_EQ(v.point_cloud->point_size, c.expected_size);
    // A limit of 100 is above the file's 10 points, so each load keeps all of them.
    EXPECT_EQ(v.point_cloud->point_count, 10u);
  }
  const Output set = run(v, cmd::SetPointCloudParams{.point_size = 80.0f, .visible = false, .color_mode = "Intensity"});
  // The requested size of 80 is clamped to 50 here as well.
  EXPECT_EQ(set.out, std::vector<std::string>{"[pointcloud] Params updated: size=50, visible=false, mode=Intensity"});
  // Empty params change nothing, yet they still print the whole current state.
  const Output keep = run(v, cmd::SetPointCloudParams{});
  EXPECT_EQ(keep.out, std::vector<std::string>{"[pointcloud] Params updated: size=50, visible=false, mode=Intensity"});
  // Clearing drops the points and their buffer, keeps the settings.
  const Output cleared = run(v, cmd::ClearPointCloud{});
  EXPECT_EQ(cleared.out, std::vector<std::string>{"[pointcloud] Cleared"});
  EXPECT_EQ(v.point_cloud->point_count, 0u);
  EXPECT_FALSE(v.point_cloud->instance_buffer);
  EXPECT_EQ(v.point_cloud->point_size, 50.0f);
  // Quit is not a point-cloud command, so the executor returns false.
  EXPECT_FALSE(execute_point_cloud_cmd(v, cmd::Quit{}));
}

TEST(ViewerPointCloud, FailedLoadsPrintOneErrorAndKeepTheCloud) {
  struct Case {
    const char* file;
    uint64_t max_points;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"missing.las", 10, "[pointcloud] Error: Failed to open LAS/LAZ file: "},
      {"foreign.las", 10, "[pointcloud] Error: Failed to open LAS/LAZ file: not a LAS or LAZ file"},
      {"zero.las", 10, "[pointcloud] Error: Failed to open LAS/LAZ file: "},
      {"cut.las", 10, "[pointcloud] Error: Error reading point: the file ends before point 7 of the 10 "},
      {"billions.las", 10, "[pointcloud] Error: Error reading point: the file ends before point 400000000 of "},
      {"billions.las", 4000000000, "[pointcloud] Error: point cloud too large for the device (4000000000 points)"},
      {"empty.las", 10, "[pointcloud] Error: No points loaded"},
      {"ten.las", 0, "[pointcloud] Error: max_points must be at least 1"},
  };
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *probe.viewer;
  // The good load sets the state that every later failed load must leave alone: 4 points, size 6,
  // intensity mode.
  run(v, load_cmd(las("ten.las"), 6.0f, 4, "intensity"));
  const auto& s = *v.point_cloud;
  const auto points = s.points;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " max " + std::to_string(c.max_points));
    const Output o = run(v, load_cmd(las(c.file), 40.0f, c.max_points, "rgb"));
    std::vector<std::string> errors;
    // Only lines with the error prefix are counted. There must be exactly one, and it must be the
    // last line on stderr.
    for (const auto& line : o.err)
      if (line.starts_with("[pointcloud] Error: ")) errors.push_back(line);
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(o.err);
    EXPECT_TRUE(errors[0].starts_with(c.error_prefix)) << errors[0];
    EXPECT_EQ(o.err.back(), errors[0]);
    // Points, buffer, size, mode and flags all stay as the last good load left them.
    EXPECT_EQ(s.point_count, 4u);
    ASSERT_EQ(s.points.size(), points.size());
    // Comparing the bytes also catches a change in any float, not only in the point count.
    EXPECT_EQ(std::memcmp(s.points.data(), points.data(), points.size() * sizeof(points[0])), 0);
    EXPECT_EQ(wgpuBufferGetSize(s.instance_buffer.get()), 4u * 48u);
    EXPECT_EQ(s.point_size, 6.0f);
    EXPECT_EQ(s.color_mode, PointColorMode::Intensity);
    EXPECT_TRUE(s.has_intensity);
    EXPECT_FALSE(s.has_rgb);
  }
}

TEST(ViewerPointCloud, CloudsBeyondTheDeviceBufferLimitAreRefusedBeforeReading) {
  REQUIRE_LASPY();
  // The capture only silences the loader's logs, and their text is dropped.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The third argument is a byte limit. Four points need 4 x 48 = 192 bytes, so 144 is refused and
  // 192 fits exactly.
  auto refused = pointcloud::load_point_cloud(las("ten.las"), 4, 3 * 48);
  auto fits = pointcloud::load_point_cloud(las("ten.las"), 4, 4 * 48);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "point cloud too large for the device (4 points)");
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->points.size(), 4u);
}

TEST(ViewerPointCloud, VisibleCloudClearsScreenAndSnapshotToItsBackground) {
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *probe.viewer;
  run(v, load_cmd(las("ten.las"), 4.0f, 100));
  v.snapshot_request = "unused.png";
  FrameStatus failure = FrameStatus::Lost;
  auto frame = begin_frame(v, failure);
  ASSERT_TRUE(frame);
  const RenderGate gate = render_geometry_and_lighting(v, frame->encoder.get());
  render_overlays_and_terrain(v, *frame, gate);
  ASSERT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
  // 0.1 x 255 = 25.5 rounds to 26, and 0.15 x 255 = 38.25 rounds to 38.
  const uint8_t clear[4] = {26, 26, 38, 255};  // (0.1, 0.1, 0.15, 1.0) in Rgba8Unorm
  for (WGPUTexture texture : {v.snapshot_texture.get(), probe.surface->last.get()}) {
    auto px = read_texture_tight(v.device.get(), v.queue.get(), texture, 64, 48, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(px);
    // The four corner texels have to show the background, within 1.
    for (size_t corner : {size_t{0}, size_t{63}, size_t{47 * 64}, size_t{48 * 64 - 1}})
      for (int c = 0; c < 4; ++c) EXPECT_NEAR((*px)[4 * corner + c], clear[c], 1) << corner;
    size_t drawn = 0;
    for (size_t i = 0; i < px->size() / 4; ++i)
      if (std::abs((*px)[4 * i] - clear[0]) > 8 || std::abs((*px)[4 * i + 1] - clear[1]) > 8) ++drawn;
    EXPECT_GT(drawn, 20u);  // the sprites, in elevation colours
  }
  // A hidden cloud records nothing: the composite stays in the snapshot.
  run(v, cmd::SetPointCloudParams{.visible = false});
  EXPECT_FALSE(v.point_cloud->drawable());
}

// The screen and snapshot passes of one frame are submitted together: the
// screen image must not take the snapshot's camera and viewport.
TEST(ViewerPointCloud, SnapshotOfAnotherShapeLeavesTheScreenImageAlone) {
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *probe.viewer;
  v.config.snapshot_width = 24;
  v.config.snapshot_height = 96;
  run(v, load_cmd(las("ten.las"), 3.0f, 100));
  // Each call resets the request and the snapshot texture, so the next frame starts with no
  // snapshot.
  auto draw_screen = [&](bool snapshot) {
    if (snapshot) v.snapshot_request = "unused.png";
    FrameStatus failure = FrameStatus::Lost;
    auto frame = begin_frame(v, failure);
    EXPECT_TRUE(frame);
    const RenderGate gate = render_geometry_and_lighting(v, frame->encoder.get());
    render_overlays_and_terrain(v, *frame, gate);
    EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
    EXPECT_EQ(v.snapshot_texture.get() != nullptr, snapshot);
    v.snapshot_request.reset();
    v.snapshot_texture = {};
    auto px = read_texture_tight(v.device.get(), v.queue.get(), probe.surface->last.get(), 64, 48,
                                 WGPUTextureFormat_RGBA8Unorm);
    EXPECT_TRUE(px);
    return px ? *px : std::vector<uint8_t>{};
  };
  const auto plain = draw_screen(false);
  const auto with_snapshot = draw_screen(true);
  ASSERT_EQ(plain.size(), 64u * 48u * 4u);
  // The screen image has to come out byte for byte the same whether or not a 24 x 96 snapshot was
  // taken in the same frame.
  EXPECT_TRUE(plain == with_snapshot);
}

TEST(ViewerPointCloud, OrbitLooksAtTheOriginFromAtLeastAHundredAcross) {
  pointcloud::PointCloudState s;
  s.bounds_min = {-1, -1, -1};
  s.bounds_max = {1, 1, 1};
  const Mat4 vp = pointcloud::point_cloud_view_proj(s, 1.0f);
  // The origin projects to the centre, at distance 2 R zoom = 200.
  const float w = vp[15];
  EXPECT_NEAR(vp[12] / w, 0.0f, 1e-6);
  EXPECT_NEAR(vp[13] / w, 0.0f, 1e-6);
  EXPECT_NEAR(w, 200.0f, 1e-3);
  s.bounds_min = {-500, 0, 0};
  s.bounds_max = {500, 0, 0};
  s.zoom = 0.5f;
  // This fits R as the larger of the widest extent and 100. The x extent of 1000 at zoom 0.5 gives
  // 2 x 1000 x 0.5 = 1000, while the unit cube's extent of 2 is raised to 100, giving 200.
  EXPECT_NEAR(pointcloud::point_cloud_view_proj(s, 1.0f)[15], 1000.0f, 1e-2);
}

TEST(ViewerPointCloud, MouseAndKeysTurnTheCloudOrbitWithinItsLimits) {
  REQUIRE_LASPY();
  auto probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *probe.viewer;
  // Without a cloud the wheel zooms the controller.
  zoom_scene_cameras(v, 1.0f);
  // Without a cloud, a wheel step of 1 moves the controller's orbit distance to 11.
  EXPECT_FLOAT_EQ(v.camera.orbit_distance, 11.0f);
  run(v, load_cmd(las("ten.las"), 2.0f, 100));
  auto& s = *v.point_cloud;
  struct Case {
    const char* name;
    std::function<void()> act;
    float yaw, pitch, zoom;
  };
  const Case cases[] = {
      {"wheel in", [&] { zoom_scene_cameras(v, 5.0f); }, 0.7f, 0.5f, 0.5f},
      {"wheel far in", [&] { zoom_scene_cameras(v, 100.0f); }, 0.7f, 0.5f, 0.1f},
      {"wheel far out", [&] { zoom_scene_cameras(v, -2000.0f); }, 0.7f, 0.5f, 100.0f},
      {"drag", [&] { rotate_scene_cameras(v, 100.0f, 20.0f); }, 1.2f, 0.4f, 1.0f},
      {"drag up", [&] { rotate_scene_cameras(v, 0.0f, -1000.0f); }, 0.7f, 1.5f, 1.0f},
      {"keys W D E", [&] {
         // With dt 1, the held W, D and E keys each move pitch, yaw and zoom by 0.02.
         v.held_keys = {Key::W, Key::D, Key::E};
         update_camera_controller(v, 1.0f);
       }, 0.72f, 0.52f, 0.98f},
      {"shift doubles", [&] {
         v.held_keys = {Key::ArrowDown};
         // With shift held, ArrowDown lowers pitch by 0.04 instead of 0.02.
         v.shift_held = true;
         update_camera_controller(v, 1.0f);
       }, 0.7f, 0.46f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cloud state carries over between cases, so each case starts again from yaw 0.7, pitch
    // 0.5 and zoom 1.
    s.yaw = 0.7f, s.pitch = 0.5f, s.zoom = 1.0f;
    v.held_keys.clear();
    v.shift_held = false;
    // The controller's values are recorded so the case can show that the cloud took the input
    // instead.
    const float distance = v.camera.orbit_distance;
    const Vec3 fly = v.camera.fly_position;
    c.act();
    EXPECT_NEAR(s.yaw, c.yaw, 1e-5);
    EXPECT_NEAR(s.pitch, c.pitch, 1e-5);
    EXPECT_NEAR(s.zoom, c.zoom, 1e-5);
    // The cloud takes the wheel and the keys from the controller.
    EXPECT_EQ(v.camera.orbit_distance, distance);
    EXPECT_EQ(v.camera.fly_position.x, fly.x);
  }
  // A drag turns the controller's active camera too.
  const float yaw = v.camera.orbit_yaw;
  rotate_scene_cameras(v, 10.0f, 0.0f);
  // A 10-pixel drag lowers the controller's yaw by 0.05, while the cloud's yaw rises.
  EXPECT_FLOAT_EQ(v.camera.orbit_yaw, yaw - 0.05f);
}

}  // namespace
}  // namespace mervane::viewer
