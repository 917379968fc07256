/*
 * Tests the GI verification scenes on a small 64×48 probe viewer. It covers three areas: merging a
 * transformed mesh into shared vertex and index lists, building the Cornell scene from OBJ files
 * under assets/ and swapping it in and out with CaptureSceneGuard, and generating the SSR scene's
 * environment bands, albedo rows, mesh and preset command. The Cornell tests first give the viewer
 * a state of its own through own_scene, so that a restore can be told apart from defaults. They
 * then compare buffer handles, index count, camera and toggles before, during and after. Asset
 * files are written while a test::ScratchWorkDir is alive, so each test reads only the small quad
 * and triangle defined here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/init.hpp"
#include "viewer/gi_verification/capture_state.hpp"
#include "viewer/executors/dispatch.hpp"
#include "viewer/gi_verification/scenes.hpp"
#include "viewer/gi_verification/ssr_scene.hpp"
#include "viewer/executors/ipc_cmd.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

namespace fs = std::filesystem;

// Each case appends a three-vertex mesh to two existing vertices and one existing index. The new
// vertices land at 2..4, and the mesh's indices 0, 1, 2 become 2, 3, 4 after the 7 already there.
TEST(AppendTransformedMesh, TransformsPositionsNormalsAndOffsetsIndices) {
  Mat4 scale_move = mat4_identity();
  scale_move[0] = 2.0f;   // x scale 2: normals shrink along x before normalising
  scale_move[12] = 1.0f;  // translation x 1
  Mat4 flat = mat4_identity();
  flat[5] = 0.0f;  // singular: no normal can be formed
  // Worked scaled case: the position (1, 2, 3) becomes (2·1 + 1, 2, 3) = (3, 2, 3). The x scale
  // turns normal (0.6, 0.8, 0) into (0.3, 0.8, 0), of length sqrt(0.73) ≈ 0.8544, giving (0.3511,
  // 0.9363, 0). Without normals the vertex gets (0, 1, 0); the singular matrix gives (0, 0, 0).
  struct Case {
    const char* name;
    Mat4 model;
    bool with_normals;
    Vec3f want_pos;
    std::array<float, 3> want_nrm;
  } cases[] = {
      {"identity", mat4_identity(), true, {1, 2, 3}, {0.6f, 0.8f, 0}},
      {"scaled", scale_move, true, {3, 2, 3}, {0.3511234f, 0.9363292f, 0}},
      {"no normals", scale_move, false, {3, 2, 3}, {0, 1, 0}},
      {"singular", flat, true, {1, 0, 3}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    MeshBuffers m;
    m.positions = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}};
    if (c.with_normals) m.normals = {{0.6f, 0.8f, 0}, {0, 1, 0}, {0, 1, 0}};
    m.uvs = {{0.25f, 0.75f}};  // count differs from the positions: ignored
    m.indices = {0, 1, 2};
    std::vector<MeshVertex> verts(2);
    std::vector<uint32_t> idx = {7};
    append_transformed_mesh(verts, idx, m, c.model, 0.3f);
    ASSERT_EQ(verts.size(), 5u) << c.name;
    // Only the first appended vertex is checked, made from position (1, 2, 3) and, when present,
    // normal (0.6, 0.8, 0).
    const MeshVertex& v = verts[2];
    EXPECT_FLOAT_EQ(v.pos[0], c.want_pos.x) << c.name;
    EXPECT_FLOAT_EQ(v.pos[1], c.want_pos.y) << c.name;
    EXPECT_FLOAT_EQ(v.pos[2], c.want_pos.z) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.nrm[k], c.want_nrm[k], 1e-6f) << c.name << " " << k;
    EXPECT_EQ(v.uv[0], 0.0f);
    EXPECT_EQ(v.uv[1], 0.0f);
    // Roughness comes from the last argument of append_transformed_mesh; metallic is expected to
    // be 0 whatever the model matrix.
    EXPECT_EQ(v.roughness, 0.3f);
    EXPECT_EQ(v.metallic, 0.0f);
    EXPECT_EQ(idx, (std::vector<uint32_t>{7, 2, 3, 4})) << c.name;
  }
}

// A 2×2 floor quad at y = 0 with one upward normal, split into two triangles. Together with
// kTriObj's single triangle, the Cornell scene holds 6 + 3 = 9 indices.
constexpr const char* kQuadObj =
    "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nvn 0 1 0\nf 1//1 3//1 2//1\nf 1//1 4//1 3//1\n";
constexpr const char* kTriObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Compares the mode and every orbit and fly field with exact float equality, so a restore passes
// only if it gives back the stored values themselves.
bool same_camera(const CameraController& a, const CameraController& b) {
  auto eq = [](Vec3 p, Vec3 q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  return a.mode == b.mode && eq(a.orbit_target, b.orbit_target) && a.orbit_distance == b.orbit_distance &&
         a.orbit_yaw == b.orbit_yaw && a.orbit_pitch == b.orbit_pitch && eq(a.orbit_up, b.orbit_up) &&
         eq(a.fly_position, b.fly_position) && a.fly_yaw == b.fly_yaw && a.fly_pitch == b.fly_pitch &&
         eq(a.fly_up, b.fly_up);
}

// The viewer's own scene with a camera no eye/target pair can express:
// Fps mode, a tilted up vector, an orbit state of its own.
testing_probe::Probe own_scene() {
  auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *p.viewer;
  // Stdout is captured and dropped so the upload's printout stays out of the test log. The upload
  // leaves the 3-index mesh that later checks look for.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(upload_ipc_mesh(v, testing_probe::facing_triangle()));
  testing::internal::GetCapturedStdout();
  v.camera.mode = CameraMode::Fps;
  v.camera.fly_position = {3, 4, 5};
  v.camera.fly_yaw = 0.7f;
  v.camera.fly_pitch = 1.5f;
  v.camera.fly_up = {0.0f, 0.8f, 0.6f};
  v.camera.orbit_target = {9, 9, 9};
  // Non-default viz modes and enabled sky and fog make it visible whether the Cornell scene's
  // overrides are undone.
  v.viz_mode = 4;
  v.gi_viz_mode = 2;
  v.sky_enabled = true;
  v.fog_enabled = true;
  return p;
}

TEST(CornellScene, MissingAssetsLeaveTheViewerAsItWas) {
  auto p = own_scene();
  Viewer& v = *p.viewer;
  const CameraController camera = v.camera;
  const WGPUBuffer vb = v.mesh_vertex_buffer.get();
  const WGPUBuffer ib = v.mesh_index_buffer.get();
  // The three cases below cover a missing box file, a missing sphere file, and both files present
  // but holding no vertex.
  const test::ScratchWorkDir scratch;  // our own small Cornell files
  struct Case {
    bool box, sphere;
    const char* error;
  } cases[] = {{false, true, "load assets/cornell_box.obj"},
               {true, false, "load assets/cornell_sphere.obj"},
               {true, true, "P5.1 Cornell scene mesh is empty"}};
  for (const Case& c : cases) {
    // Each case starts from an empty assets directory, so a file written by the previous case
    // cannot satisfy this one.
    fs::remove_all("assets");
    fs::create_directories("assets");
    // The empty case: both files read, neither holds a vertex.
    const bool empty = c.box && c.sphere;
    if (c.box) std::ofstream("assets/cornell_box.obj") << (empty ? "# nothing\n" : kQuadObj);
    if (c.sphere) std::ofstream("assets/cornell_sphere.obj") << (empty ? "# nothing\n" : kTriObj);
    // Every case must fail without changing the viewer: the vertex and index buffer handles, the
    // 3-index triangle, the camera, and the toggles all stay as own_scene set them.
    auto r = build_cornell_scene(v);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(v.mesh_vertex_buffer.get(), vb);
    EXPECT_EQ(v.mesh_index_buffer.get(), ib);
    EXPECT_EQ(v.mesh_index_count, 3u);
    EXPECT_TRUE(same_camera(v.camera, camera));
    EXPECT_TRUE(v.sky_enabled && v.fog_enabled);
    EXPECT_EQ(v.viz_mode, 4);
  }
}

TEST(CornellScene, InstallsTheSceneAndTheGuardPutsEverythingBack) {
  auto p = own_scene();
  Viewer& v = *p.viewer;
  create_runtime_geom_bind_group(v);  // as the first frame does: the white fallback albedo
  const WGPUTexture own_albedo = v.albedo_texture.get();
  // This texture must be swapped out while the scene is installed and be the one in place again
  // after the guard is gone.
  ASSERT_TRUE(own_albedo);
  const CameraController camera = v.camera;
  const WGPUBuffer vb = v.mesh_vertex_buffer.get();
  const test::ScratchWorkDir scratch;  // our own small Cornell files
  fs::create_directories("assets");
  std::ofstream("assets/cornell_box.obj") << kQuadObj;
  std::ofstream("assets/cornell_sphere.obj") << kTriObj;
  {
    // The returned state records what must be put back: the viewer's old vertex buffer, its Fps
    // mode, and its fly position (3, 4, 5) as eye.
    auto state = build_cornell_scene(v);
    ASSERT_TRUE(state) << state.error().chain();
    EXPECT_EQ(state->vertex_buffer.get(), vb);
    EXPECT_EQ(state->camera_mode, CameraMode::Fps);
    EXPECT_EQ(state->eye, (std::array<float, 3>{3, 4, 5}));
    // The guard takes the state by move. From here to the end of the block the viewer shows the
    // Cornell scene, and leaving the block restores what the state recorded.
    CaptureSceneGuard guard(v, std::move(*state));
    EXPECT_NE(v.mesh_vertex_buffer.get(), vb);
    EXPECT_EQ(v.mesh_index_count, 9u);
    EXPECT_FALSE(v.sky_enabled || v.fog_enabled);
    EXPECT_EQ(v.viz_mode, 0);
    EXPECT_EQ(v.gi_viz_mode, 0);
    EXPECT_EQ(v.camera.mode, CameraMode::Orbit);
    const Vec3 eye = camera_eye(v.camera);
    EXPECT_NEAR(eye.x, -1.4f, 1e-5f);
    EXPECT_NEAR(eye.y, 1.1f, 1e-5f);
    EXPECT_NEAR(eye.z, -2.4f, 1e-5f);
    EXPECT_NEAR(v.camera.orbit_distance, 2.7802877f, 1e-5f);
    EXPECT_TRUE(v.albedo_view && v.albedo_sampler && v.geom_bind_group_runtime);

    // The capture's own fill: the quad floor covers the lower image centre.
    render_geometry_pass_p51(v);
    const screen_space::GBuffer& g = v.effects->gbuffer;
    auto normals = read_texture_tight(v.device.get(), v.queue.get(), g.normal.get(), 64, 48,
                                      WGPUTextureFormat_RGBA16Float);
    ASSERT_TRUE(normals);
    uint16_t green = 0;
    // Byte offset of pixel (32, 47), the bottom row's centre, in RGBA16Float at 8 bytes per texel:
    // (47·64 + 32)·8 = 24320. Adding 2 bytes gives the green half, which holds the normal's y.
    std::memcpy(&green, normals->data() + (47 * 64 + 32) * 8 + 2, 2);
    EXPECT_GT(half_to_float(green), 0.5f);  // the floor's normal, not the (0, 0, 0) clear
    // The scene's grey albedo 200 (sRGB), stored linear: 255 * ((200/255 + 0.055) / 1.055)^2.4 = 147.
    EXPECT_NE(v.albedo_texture.get(), own_albedo);
    auto material = read_texture_tight(v.device.get(), v.queue.get(), g.material.get(), 64, 48,
                                       WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(material);
    // Same pixel in the RGBA8 material target at 4 bytes per texel; its first three channels hold
    // the albedo, compared within ±1 of 147.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((*material)[(47 * 64 + 32) * 4 + c], 147, 1) << c;
    // The guard leaves scope as on a failed step.
  }
  EXPECT_EQ(v.mesh_vertex_buffer.get(), vb);
  EXPECT_EQ(v.mesh_index_count, 3u);
  EXPECT_TRUE(same_camera(v.camera, camera));  // restored as stored, Fps mode included
  EXPECT_TRUE(v.sky_enabled && v.fog_enabled);
  EXPECT_EQ(v.viz_mode, 4);
  EXPECT_EQ(v.gi_viz_mode, 2);
  // The viewer's albedo is back; the bind group made for the grey one is gone.
  EXPECT_EQ(v.albedo_texture.get(), own_albedo);
  EXPECT_FALSE(v.geom_bind_group_runtime);
}

// stripe_count splits the 256-texel width into vertical bands that alternate 229 and 25 in red and
// blue, starting with 229. With 8 bands of 32 texels, x = 31 is in band 0 and x = 32 is in band 1.
// With 3 bands of 85 texels, x = 255 falls in band 3, an odd band, so it reads 25.
TEST(SsrScene, EnvironmentBands) {
  struct Case {
    uint32_t count;
    uint32_t x;
    uint8_t want;
  } cases[] = {
      {8, 0, 229}, {8, 31, 229}, {8, 32, 25}, {8, 255, 25},
      {0, 255, 229},                 // counts as one band
      {3, 84, 229}, {3, 85, 25}, {3, 255, 25},  // 85-texel bands; the last column is band 3
      {256, 0, 229}, {256, 1, 25}, {256, 254, 229},
      {1000, 1, 25},                 // beyond 256: one column per band
  };
  for (const Case& c : cases) {
    p5::SsrScenePreset preset;
    preset.stripe_count = c.count;
    const std::vector<uint8_t> img = ssr_environment_image(preset);
    ASSERT_EQ(img.size(), 256u * 256u * 4u);
    // Rows 0 and 255 must agree because the bands run the full image height.
    for (uint32_t y : {0u, 255u}) {
      const uint8_t* px = img.data() + (size_t{y} * 256 + c.x) * 4;
      EXPECT_EQ(px[0], c.want) << c.count << " x=" << c.x;
      EXPECT_EQ(px[2], c.want);
      EXPECT_EQ(px[3], 255);
    }
  }
}

TEST(SsrScene, AlbedoRowsSkyFloorAndStripe) {
  // Reads the first texel of row y; a 1024-wide RGBA8 row is 1024·4 = 4096 bytes.
  auto row = [](const std::vector<uint8_t>& img, uint32_t y) {
    return std::array<uint8_t, 4>{img[size_t{y} * 4096], img[size_t{y} * 4096 + 1], img[size_t{y} * 4096 + 2],
                                  img[size_t{y} * 4096 + 3]};
  };
  p5::SsrScenePreset preset;
  const auto img = ssr_albedo_image(preset);
  ASSERT_EQ(img.size(), 1024u * 1024u * 4u);
  EXPECT_EQ(row(img, 0), (std::array<uint8_t, 4>{10, 18, 31, 255}));  // background_top
  EXPECT_EQ(row(img, 1023), (std::array<uint8_t, 4>{20, 20, 18, 255}));  // floor bottom, t just below 1
  // The stripe touches rows 676..716 only; its centre is the glow colour, clamped.
  const auto plain = [&] {
    p5::SsrScenePreset p = preset;
    p.stripe.glow_strength = 0.0f;
    return ssr_albedo_image(p);
  }();
  EXPECT_EQ(row(img, 675), row(plain, 675));
  EXPECT_NE(row(img, 680), row(plain, 680));
  EXPECT_NE(row(img, 712), row(plain, 712));
  EXPECT_EQ(row(img, 717), row(plain, 717));
  // At the stripe's centre row the glow pushes red past the top of the range, and it is stored as
  // 255.
  EXPECT_EQ(row(img, 696)[0], 255);
  // Horizon 0: no sky row; horizon 1: one floor row with t = 0.
  struct Case {
    float horizon;
    uint32_t y;
    std::array<uint8_t, 4> want;
  } cases[] = {{0.0f, 0, {41, 38, 33, 255}}, {1.0f, 1023, {41, 38, 33, 255}}, {1.0f, 0, {10, 18, 31, 255}}};
  // Each case turns the glow off so the stripe cannot tint the rows read.
  for (const Case& c : cases) {
    p5::SsrScenePreset p = preset;
    p.floor_horizon = c.horizon;
    p.stripe.glow_strength = 0.0f;
    EXPECT_EQ(row(ssr_albedo_image(p), c.y), c.want) << c.horizon << " " << c.y;
  }
}

// The scene built for a camera puts each sphere's outline on the disc the
// preset gives in the image, the floor's far edge on row floor.start_y and
// the floor's texture rows on the image rows.
TEST(SsrScene, MeshProjectsWherePresetPlacesIt) {
  // The cases vary the aspect ratio and field of view, including a portrait 96×128 image, so the
  // placement cannot depend on a single framing.
  struct Case {
    uint32_t w, h;
    float fov;
  } cases[] = {{320, 240, 45.0f}, {160, 90, 45.0f}, {96, 128, 60.0f}};
  for (const Case& c : cases) {
    const p5::SsrScenePreset preset;
    CameraController camera;
    // The camera stands at (3, 1, 0) looking at (0, 0.5, 0). The sqrt(9.25) passed below is that
    // eye-to-target distance, sqrt(3² + 0.5²).
    ASSERT_TRUE(set_camera_look_at(camera, {3, 1, 0}, {0, 0.5f, 0}, {0, 1, 0}));
    const Mat4 proj = frame_projection(c.fov, c.w, c.h, 0.1f, 1000.0f, taa::TaaJitter{});
    const SsrSceneCamera cam = ssr_scene_camera(camera, proj);
    const SsrSceneMesh mesh = ssr_scene_mesh(preset, cam, std::sqrt(9.25f));
    // Sphere vertices follow the floor's, 49 × 65 = 3185 per sphere, so sphere i starts at
    // floor_vertices + i·per_sphere.
    const size_t per_sphere = 49 * 65;
    ASSERT_EQ(mesh.vertices.size(), mesh.floor_vertices + preset.spheres.size() * per_sphere);
    const float W = static_cast<float>(c.w), H = static_cast<float>(c.h);
    for (size_t i = 0; i < preset.spheres.size(); ++i) {
      const p5::SpherePreset& s = preset.spheres[i];
      // The outline: the largest distance of a projected vertex from the disc centre.
      float outline = 0.0f;
      float mean_x = 0.0f, mean_y = 0.0f;
      for (size_t k = 0; k < per_sphere; ++k) {
        const MeshVertex& vx = mesh.vertices[mesh.floor_vertices + i * per_sphere + k];
        const ImagePoint p = project_to_image(cam, {vx.pos[0], vx.pos[1], vx.pos[2]});
        ASSERT_GT(p.depth, 0.0f);
        // Distance in pixels from the preset's disc centre (offset_x·W, center_y·H). Below it is
        // compared to the radius scaled by image height, radius·H.
        outline = std::max(outline, std::hypot(p.x * W - s.offset_x * W, p.y * H - s.center_y * H));
        mean_x += p.x / per_sphere;
        mean_y += p.y / per_sphere;
      }
      // Off the axis the outline is an ellipse, its long axis pointing away
      // from the image centre.
      EXPECT_GT(outline / (s.radius * H), 0.98f) << c.w << "x" << c.h << " sphere " << i;
      EXPECT_LT(outline / (s.radius * H), 1.3f) << c.w << "x" << c.h << " sphere " << i;
      // The mean of the projected vertices must sit within 6% of the radius in pixels of the disc
      // centre in each axis.
      EXPECT_NEAR(mean_x * W, s.offset_x * W, 0.06f * s.radius * H) << i;
      EXPECT_NEAR(mean_y * H, s.center_y * H, 0.06f * s.radius * H) << i;
    }
    float top = 1.0f, bottom = 0.0f;
    for (uint32_t k = 0; k < mesh.floor_vertices; ++k) {
      const MeshVertex& vx = mesh.vertices[k];
      EXPECT_NEAR(vx.nrm[1], 1.0f, 1e-6f);
      const ImagePoint p = project_to_image(cam, {vx.pos[0], vx.pos[1], vx.pos[2]});
      // Floor vertices behind the camera have no image point and are skipped.
      if (p.depth <= 0.0f) continue;
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
      // The floor's v coordinate must equal the projected image y, checked only for vertices that
      // land inside the image.
      if (p.y >= 0.0f && p.y <= 1.0f) {
        EXPECT_NEAR(vx.uv[1], p.y, 1e-4f);
      }
    }
    // The floor's far edge must hit start_y within half a pixel, and its near edge must reach past
    // the bottom of the image.
    EXPECT_NEAR(top, preset.floor.start_y, 0.5f / H) << c.w << "x" << c.h;
    EXPECT_GT(bottom, 1.0f);
  }
}

TEST(SsrScene, LoadSsrPresetInstallsTheSceneFromTheCachedPreset) {
  auto p = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48);
  Viewer& v = *p.viewer;
  // A 32 × 32 plane gives 32·32·6 = 6144 indices over 33 × 33 = 1089 vertices; each sphere adds
  // 3185 vertices and some indices.
  const uint32_t plane_indices = 32 * 32 * 6;
  const uint32_t sphere_vertices = 49 * 65;
  struct Case {
    size_t spheres;
  } cases[] = {{0}, {2}};
  for (const Case& c : cases) {
    p5::SsrScenePreset preset;
    // Every sphere gets the same values, so the counts depend only on how many spheres there are.
    preset.spheres.resize(c.spheres, {.offset_x = 0.5f, .center_y = 0.1f, .radius = 0.1f, .roughness = 0.4f});
    preset.camera_distance = 3.0f;
    preset.camera_height = 1.0f;
    // The command carries no preset; it reads the one stored in v.ssr_preset.
    v.ssr_preset = preset;
    testing::internal::CaptureStdout();
    execute_viewer_cmd(v, cmd::LoadSsrPreset{});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[SSR] Loaded scene preset\n"), std::string::npos) << out;
    EXPECT_TRUE(v.ssr_scene_loaded);
    const auto [nv, ni] = last_mesh_counts();
    EXPECT_EQ(nv, 33u * 33u + c.spheres * sphere_vertices);
    EXPECT_EQ(ni, v.mesh_index_count);
    EXPECT_GE(ni, plane_indices);
    // The index count equals the plane's alone exactly when there are no spheres.
    EXPECT_EQ(c.spheres == 0, ni == plane_indices);
    EXPECT_TRUE(v.environment_texture && v.albedo_view && v.geom_bind_group_runtime);
    const Vec3 eye = camera_eye(v.camera);
    // The eye comes from camera_distance 3 along x and camera_height 1; the orbit target sits at
    // height 0.5.
    EXPECT_NEAR(eye.x, 3.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 1.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
    EXPECT_NEAR(v.camera.orbit_target.y, 0.5f, 1e-6f);
  }
  // Drawn after the two-sphere case has replaced the mesh, environment and bind group.
  EXPECT_EQ(render_frame(v), FrameStatus::Ok);  // the new scene draws without device errors
}

}  // namespace
}  // namespace mervane::viewer
