/*
 * Tests the deferred frame path in two layers. First come CPU helpers: the TAA-jittered
 * projection, the packed lit parameters and their setter clamps, 8x8 dispatch counts, sky settings
 * parsing, scene-command clamps and the mesh vertex layout. Then GPU tests build a Probe with
 * probe_viewer and upload facing_triangle or a custom mesh. They render through composite_pixels
 * and read back pixels, or the SSR hit and spec textures. These cover refused uploads, TRS
 * composition and its debug log, composite output per viz mode, and normals under unequal scale.
 * They also cover a frame with every effect and TAA, reflections shaded with the lit colour,
 * resizing every target, and the one-off render-gate warning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "viewer/executors/lit_params.hpp"
#include "viewer/executors/scene_cmd.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/main_loop/sky.hpp"
#include "viewer/main_loop/workgroups.hpp"
#include "viewer/state/mesh_upload.hpp"
#include "viewer_probe.hpp"
#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;
namespace fs = std::filesystem;

// Pixels are RGBA8, row-major, 4 bytes each. size_t{y} widens the index before multiplying so
// large surfaces cannot overflow 32 bits.
std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& px, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(FrameProjection, ColumnsWithAndWithoutJitter) {
  taa::TaaJitter off;
  const Mat4 p = frame_projection(90.0f, 200, 100, 0.5f, 100.0f, off);
  // r = far / (near - far) is the zero-to-one depth term. f = cot(45°) = 1 for a 90° field of
  // view, divided by the aspect 200 / 100 = 2 in column 0. Element 14 is r * near.
  const float r = 100.0f / (0.5f - 100.0f);
  const float f = std::cos(0.7853982f) / std::sin(0.7853982f);
  const Mat4 expected = {f / 2.0f, 0, 0, 0, 0, f, 0, 0, 0, 0, r, -1, 0, 0, r * 0.5f, 0};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], 1e-5f) << i;

  // Jitter with a zero offset still leaves the plain projection.
  taa::TaaJitter on;
  on.enabled = true;
  EXPECT_EQ(frame_projection(90.0f, 200, 100, 0.5f, 100.0f, on), p);

  on.offset = {0.5f, -0.25f};
  const Mat4 j = frame_projection(90.0f, 200, 100, 0.5f, 100.0f, on);
  // A pixel offset becomes NDC as 2 * offset / size: tx = 0.005 and ty = -0.005.
  const float tx = 2.0f * 0.5f / 200.0f, ty = 2.0f * -0.25f / 100.0f;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(j[i], p[i]) << i;  // columns 0 and 1 stay
  // Column 2 gains r * t and column 3 gains r * near * t. Clip x therefore gains r * t * (z +
  // near), which vanishes at z = -near.
  EXPECT_FLOAT_EQ(j[8], r * tx);
  EXPECT_FLOAT_EQ(j[9], r * ty);
  EXPECT_FLOAT_EQ(j[10], r);
  EXPECT_EQ(j[11], -1.0f);
  EXPECT_FLOAT_EQ(j[12], r * 0.5f * tx);
  EXPECT_FLOAT_EQ(j[13], r * 0.5f * ty);
  EXPECT_FLOAT_EQ(j[14], r * 0.5f);

  // A point at normalised depth 0 (the near plane) gets no offset.
  const float z = -0.5f;  // view z of the near plane
  const float clip_x = j[8] * z + j[12], clip_w = j[11] * z;
  EXPECT_NEAR(clip_x / clip_w, 0.0f, 1e-7f);
}

TEST(LitParams, BytesFollowTheSettersClamps) {
  Viewer v;
  LitParams p = pack_lit_params(v);
  // The first 48 bytes of the packed block are twelve floats, checked all at once against the
  // defaults.
  const float defaults[12] = {0.3f, 0.6f, -1.0f, 1.0f, 0.6f, 1.0f, 4.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(std::memcmp(&p, defaults, 48), 0);

  set_lit_rough(v, 1.7f);
  EXPECT_EQ(v.lit_roughness, 1.0f);
  set_lit_rough(v, -2.0f);
  EXPECT_EQ(v.lit_roughness, 0.0f);
  set_lit_rough(v, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(v.lit_roughness));  // two-sided clamps leave NaN
  // Mode 3 leaves lit_debug_mode at 0, while mode 2 is accepted and appears packed in
  // debug_extra[1].
  set_lit_debug(v, 3);
  EXPECT_EQ(v.lit_debug_mode, 0u);
  set_lit_debug(v, 2);
  set_lit_sun(v, std::numeric_limits<float>::quiet_NaN());
  // A negative IBL intensity turns lit_use_ibl off and packs as 0. set_lit_use_ibl turns it back
  // on without changing the intensity.
  set_lit_ibl(v, -1.0f);
  EXPECT_FALSE(v.lit_use_ibl);
  set_lit_use_ibl(v, true);
  set_lit_brdf(v, 6);
  p = pack_lit_params(v);
  EXPECT_EQ(p.sun_dir_and_intensity[3], 0.0f);  // NaN sun becomes 0
  EXPECT_EQ(p.ibl_use_brdf_pad[0], 0.0f);
  EXPECT_EQ(p.ibl_use_brdf_pad[1], 1.0f);
  EXPECT_EQ(p.ibl_use_brdf_pad[2], 6.0f);
  EXPECT_EQ(p.debug_extra[1], 2.0f);
  set_lit_ibl(v, 1.5f);
  EXPECT_TRUE(v.lit_use_ibl);
  EXPECT_EQ(pack_lit_params(v).ibl_use_brdf_pad[0], 1.5f);
}

TEST(FullScreenCompute, DispatchCoversTheSurfaceInTilesOfEight) {
  struct Case {
    uint32_t w, h, gx, gy;
  } cases[] = {{1, 1, 1, 1}, {1920, 1080, 240, 135}, {9, 8, 2, 1}, {801, 601, 101, 76}};
  for (const Case& c : cases) {
    const auto g = workgroups_8x8(c.w, c.h);
    EXPECT_EQ(g[0], c.gx) << c.w;
    EXPECT_EQ(g[1], c.gy) << c.h;
    EXPECT_EQ(g[2], 1u);
  }
}

TEST(SkyEnvironment, ParsingDefaultsAndClamps) {
  using T = std::optional<std::string>;
  struct Case {
    T model, turbidity, ground, exposure, intensity;
    SkySettings out;
  } cases[] = {
      {{}, {}, {}, {}, {}, {1, 2.5f, 0.2f, 1.0f, 20.0f}},
      {" Pre-Etham ", "0.5", "-1", "0", "-5", {0, 1.0f, 0.0f, 0.0f, 0.0f}},
      {"PREE_THAM", "12", "2", "3", "7", {0, 10.0f, 1.0f, 3.0f, 7.0f}},
      {"hosek", "word", "0.5", "0 ", "1e40", {1, 2.5f, 0.5f, 1.0f, 20.0f}},
      {"", "3.5 ", "nan", "inf", "-inf", {1, 2.5f, 0.2f, 1.0f, 20.0f}},
      {"\u00a0preetham\u2003", "+3.5", ".5", "2e0", "0", {0, 3.5f, 0.5f, 2.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const SkySettings got = parse_sky_settings(c.model, c.turbidity, c.ground, c.exposure, c.intensity);
    // Labels a failing case with its model and turbidity strings.
    const std::string at = c.model.value_or("(unset)") + " / " + c.turbidity.value_or("(unset)");
    EXPECT_EQ(got.model, c.out.model) << at;
    EXPECT_EQ(got.turbidity, c.out.turbidity) << at;
    EXPECT_EQ(got.ground_albedo, c.out.ground_albedo) << at;
    EXPECT_EQ(got.exposure, c.out.exposure) << at;
    EXPECT_EQ(got.sun_intensity, c.out.sun_intensity) << at;
  }
}

TEST(SceneCommands, ClampsPresetsAndQueuedCaptures) {
  Viewer v;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every command here must be claimed by the scene executor, which returns true for it.
  for (const ViewerCmd& c : std::initializer_list<ViewerCmd>{
           cmd::SkySetTurbidity{0.2f}, cmd::SkySetGround{nan}, cmd::SkySetExposure{-1.0f}, cmd::FogSetG{-2.0f},
           cmd::FogSetSteps{0}, cmd::FogSetTemporal{1.0f}, cmd::FogUpsigma{nan}, cmd::SetFogMode{7},
           cmd::FogPreset{5}, cmd::SkyToggle{false}, cmd::SkySetModel{0}, cmd::HudToggle{false}})
    EXPECT_TRUE(execute_scene_cmd(v, c));
  // Turbidity 0.2 rises to 1, exposure -1 to 0 and fog g -2 to -0.999. The preset runs after the
  // separate steps setter, so the stored steps are the preset's.
  EXPECT_EQ(v.sky_turbidity, 1.0f);
  EXPECT_TRUE(std::isnan(v.sky_ground_albedo));  // two-sided clamps leave NaN
  EXPECT_EQ(v.sky_exposure, 0.0f);
  EXPECT_EQ(v.fog_g, -0.999f);
  EXPECT_EQ(v.fog_upsample_sigma, 0.0f);
  EXPECT_TRUE(v.fog_froxels);
  EXPECT_EQ(v.fog_steps, 96u);  // the third preset
  EXPECT_EQ(v.fog_temporal_alpha, 0.5f);
  EXPECT_EQ(v.fog_density, 0.06f);
  EXPECT_TRUE(v.sky_enabled);  // a model choice turns the sky on
  EXPECT_EQ(v.sky_model, 0u);
  EXPECT_FALSE(v.hud_enabled);

  // The GI viz modes map onto viz_mode 4 for None and 3 for Ssr. An unknown name only reports on
  // stderr and keeps the previous mode.
  execute_scene_cmd(v, cmd::SetGiViz{GiVizMode::None});
  EXPECT_EQ(v.viz_mode, 4);
  execute_scene_cmd(v, cmd::SetGiViz{GiVizMode::Ssr});
  EXPECT_EQ(v.viz_mode, 3);
  testing::internal::CaptureStderr();
  execute_scene_cmd(v, cmd::SetViz{"albedo"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown viz mode: albedo\n");
  EXPECT_EQ(v.viz_mode, 3);

  testing::internal::CaptureStdout();
  execute_scene_cmd(v, cmd::CaptureP54GiStack{});
  execute_scene_cmd(v, cmd::CaptureP54GiStack{});
  execute_scene_cmd(v, cmd::CaptureP51Cornell{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[P5.4] capture: GI stack ablation queued\n[P5.4] capture: GI stack ablation queued\n"
            "[P5.1] capture: Cornell OFF/ON split queued\n");
  // Captures are queued in the order issued, and a repeated request is queued again.
  EXPECT_EQ(v.capture_queue,
            (std::deque<P5CaptureKind>{P5CaptureKind::GiStack, P5CaptureKind::GiStack, P5CaptureKind::CornellSplit}));
  EXPECT_FALSE(execute_scene_cmd(v, cmd::SetTransform{}));  // not this executor's kind
}

TEST(MeshUpload, MissingNormalsAndUvsGetDefaults) {
  // Four positions with two normals and no UVs give one 10-float vertex per position. The missing
  // normals become (0, 1, 0), and every vertex gets the same trailing four floats.
  const auto vs = build_mesh_vertices({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}, {{1, 0, 0}, {0, 0, 1}}, {});
  ASSERT_EQ(vs.size(), 4u);
  const float expected[4][10] = {{1, 2, 3, 1, 0, 0, 0, 0, 0.5f, 0},
                                 {4, 5, 6, 0, 0, 1, 0, 0, 0.5f, 0},
                                 {7, 8, 9, 0, 1, 0, 0, 0, 0.5f, 0},
                                 {1, 1, 1, 0, 1, 0, 0, 0, 0.5f, 0}};
  EXPECT_EQ(std::memcmp(vs.data(), expected, sizeof(expected)), 0);
}

TEST(MeshUpload, RefusedMeshesKeepThePreviousOne) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[viewer] Uploaded mesh: 3 vertices, 3 indices\n");
  // The handle is kept so each refused upload can be shown to leave the buffer, index count and
  // CPU positions of the first mesh.
  const WGPUBuffer vb = v.mesh_vertex_buffer.get();

  struct Case {
    std::vector<Vec3f> positions;
    std::vector<uint32_t> indices;
    const char* error;
  } cases[] = {
      {{}, {0, 1, 2}, "Mesh is empty (no vertices or indices)"},
      {{{0, 0, 0}}, {}, "Mesh is empty (no vertices or indices)"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3}, "Mesh index out of range"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0}, "Mesh index count is not a multiple of 3"},
  };
  // Empty positions are reported as empty even with indices present. An index of 3 into three
  // vertices is out of range.
  for (const Case& c : cases) {
    MeshBuffers m;
    m.positions = c.positions;
    m.indices = c.indices;
    auto r = upload_ipc_mesh(v, m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(v.mesh_vertex_buffer.get(), vb);
    EXPECT_EQ(v.mesh_index_count, 3u);
    EXPECT_EQ(v.mesh_cpu_positions.size(), 3u);
  }
}

TEST(SetTransform, ComposesTrsKeepsTheVertexBufferAndLogs) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  // Without a mesh only the transform is stored.
  execute_set_transform(v, {Floats3{1, 0, 0}, std::nullopt, std::nullopt});
  EXPECT_EQ(v.mesh_model[12], 1.0f);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(is_identity(v.mesh_model));
  const WGPUBuffer vb = v.mesh_vertex_buffer.get();

  // The debug log is read from examples/out under the scratch path, which the test creates before
  // the transforms that write it.
  const test::ScratchWorkDir scratch;
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "examples" / "out");
  // The rotation (0, 0, 0, 2) is stored as the unit (0, 0, 0, 1). A field left unset keeps its
  // previous value, so the translation of 1 survives the later scale. Each call appends one log
  // line.
  execute_set_transform(v, {Floats3{1, 0, 0}, Floats4{0, 0, 0, 2}, std::nullopt});
  execute_set_transform(v, {std::nullopt, std::nullopt, Floats3{2, 2, 2}});
  execute_set_transform(v, {std::nullopt, Floats4{0, 0, 0, 0}, std::nullopt});  // zero: rotation kept

  EXPECT_EQ(v.mesh_rotation, (std::array<float, 4>{0, 0, 0, 1}));
  // T * R * S with identity rotation: scale 2 on the diagonal and the x translation 1 in element
  // 12.
  EXPECT_EQ(v.mesh_model, (Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}));
  EXPECT_EQ(v.mesh_vertex_buffer.get(), vb);  // untransformed: applied once, by the passes

  std::ifstream log(dir / "examples" / "out" / "d1_debug.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_EQ(text,
            "[D1-CPU-TRANSFORM] frame=0 vertices=3 trans=[1.000,0.000,0.000] scale=[1.000,1.000,1.000]\n"
            "[D1-CPU-TRANSFORM] frame=0 vertices=3 trans=[1.000,0.000,0.000] scale=[2.000,2.000,2.000]\n"
            "[D1-CPU-TRANSFORM] frame=0 vertices=3 trans=[1.000,0.000,0.000] scale=[2.000,2.000,2.000]\n");

  // A rotation of 90 degrees about z turns +x into +y.
  execute_set_transform(v, {Floats3{0, 0, 0}, Floats4{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, Floats3{1, 1, 1}});
  EXPECT_NEAR(v.mesh_model[0], 0.0f, 1e-6f);
  EXPECT_NEAR(v.mesh_model[1], 1.0f, 1e-6f);
}

// The deferred path end to end on a 64x48 Rgba8Unorm surface: the centre
// pixel shows the triangle, the corner the (black) sky.
TEST(DeferredFrame, CompositeShowsTheChosenImageOverTheSky) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  v.gate_warned = true;
  v.sky_enabled = false;  // the sky image stays zero
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  testing::internal::GetCapturedStdout();

  struct Case {
    const char* viz;
    std::array<uint8_t, 4> centre;
  } cases[] = {
      {"depth", {255, 0, 0, 255}},    // linear depth ~10, clamped
      {"normal", {128, 165, 249, 255}},  // (0, 0.2955, 0.9553) * 0.5 + 0.5
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(execute_scene_cmd(v, cmd::SetViz{c.viz}));
    const auto px = composite_pixels(v);
    ASSERT_EQ(px.size(), 64u * 48 * 4);
    // (32, 24) is the centre of the 64x48 surface and (0, 0) a corner that only the sky covers.
    const auto centre = pixel(px, 64, 32, 24);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(centre[k], c.centre[k], 2) << c.viz << " channel " << k;
    EXPECT_EQ(pixel(px, 64, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255})) << c.viz;
  }

  // The lit view's roughness debug output: rough 1 is red, rough 0 black.
  execute_scene_cmd(v, cmd::SetViz{"lit"});
  execute_scene_cmd(v, cmd::SetLitDebug{1});
  for (float rough : {1.0f, 0.0f}) {
    execute_scene_cmd(v, cmd::SetLitRough{rough});
    const auto px = composite_pixels(v);
    // With debug mode 1 the centre shows roughness in red: 255 at 1 and 0 at 0.
    const uint8_t red = rough > 0.5f ? 255 : 0;
    EXPECT_EQ(pixel(px, 64, 32, 24), (std::array<uint8_t, 4>{red, 0, 0, 255})) << rough;
  }

  // A far value below the mesh's depth turns it into sky.
  execute_scene_cmd(v, cmd::SetViz{"depth"});
  // The mesh's linear depth is about 10, so a far value of 1 puts it past the depth range.
  v.viz_depth_max = 1.0f;
  EXPECT_EQ(pixel(composite_pixels(v), 64, 32, 24), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// A transform with an unequal scale: the G-buffer normal is the
// inverse-transpose one, the same as for the mesh transformed beforehand.
TEST(DeferredFrame, ScaledTransformKeepsNormalsPerpendicular) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  v.gate_warned = true;
  v.sky_enabled = false;
  execute_scene_cmd(v, cmd::SetViz{"normal"});
  // √½ appears in the quaternion for 90° about z.
  const float c = std::sqrt(0.5f);
  // normalize(R * S^-1 * n) is (0, 0.3, 0.8) normalised in both cases.
  const Vec3f expected_normal{0.0f, 0.35112344f, 0.93632918f};
  struct Case {
    Vec3f normal;
    Floats4 rotation;
    Floats3 scale;
    std::vector<Vec3f> transformed;  // T*R*S of the facing triangle
  } cases[] = {
      {{0.0f, 0.6f, 0.8f}, {0, 0, 0, 1}, {1, 2, 1}, {{-3, -6, 0}, {3, -6, 0}, {0, 6, 0}}},
      {{0.6f, 0.0f, 0.8f}, {0, 0, c, c}, {2, 1, 1}, {{3, -6, 0}, {3, 6, 0}, {-3, 0, 0}}},
  };
  // First case: the y-scale of 2 turns n = (0, 0.6, 0.8) into S^-1 n = (0, 0.3, 0.8), about (0,
  // 0.351, 0.936) once normalised. Second case: the x-scale turns (0.6, 0, 0.8) into (0.3, 0,
  // 0.8), and the 90° turn about z maps it to (0, 0.3, 0.8). Each moved result is compared with a
  // pre-transformed mesh carrying that normal.
  for (const Case& k : cases) {
    MeshBuffers m = facing_triangle();
    m.normals.assign(3, k.normal);
    ASSERT_TRUE(upload_ipc_mesh(v, m));
    execute_set_transform(v, {Floats3{0, 0, 0}, k.rotation, k.scale});
    const auto moved = pixel(composite_pixels(v), 64, 32, 24);

    MeshBuffers pre = facing_triangle();
    pre.positions = k.transformed;
    pre.normals.assign(3, expected_normal);
    ASSERT_TRUE(upload_ipc_mesh(v, pre));
    const auto baked = pixel(composite_pixels(v), 64, 32, 24);
    // A tolerance of one level per channel absorbs rounding between the two paths.
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(moved[ch], baked[ch], 1) << "channel " << ch;
  }
}

// Every effect, the lit view and the temporal resolve in one frame, on every
// composite source, without a device error; the lit view then shows the
// history the resolve has just written.
TEST(DeferredFrame, EffectsAndTaaRunWithoutDeviceErrors) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  v.gate_warned = true;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  testing::internal::GetCapturedStdout();
  // All three screen-space effects are enabled so one frame runs every pass.
  for (auto effect : {screen_space::ScreenSpaceEffect::SSAO, screen_space::ScreenSpaceEffect::SSGI,
                      screen_space::ScreenSpaceEffect::SSR})
    ASSERT_TRUE(screen_space::enable_effect(*v.effects, *v.cache, effect));
  v.ssr_enabled = true;
  apply_ssr_settings(v);
  // The TAA renderer is created at the probe's 64x48 to match the surface.
  v.taa = std::move(taa::create_taa_renderer(*v.cache, 64, 48).value());
  v.taa->enabled = true;
  taa::set_jitter_enabled(v.taa_jitter, true);
  v.frame_count = 1;  // past the first-frame line

  testing::internal::CaptureStderr();
  for (const char* viz : {"lit", "gi", "material"}) {
    execute_scene_cmd(v, cmd::SetViz{viz});
    // Three views times four GI viz modes give twelve frames, each checked for a resolve.
    for (GiVizMode mode : {GiVizMode::None, GiVizMode::Ao, GiVizMode::Ssgi, GiVizMode::Ssr}) {
      v.gi_viz_mode = static_cast<uint8_t>(mode);
      const std::array<float, 2> jitter = v.taa_jitter.offset;
      const uint32_t history = v.taa->current_history;
      EXPECT_EQ(composite_pixels(v).size(), 64u * 48 * 4);
      EXPECT_NE(v.taa->current_history, history);  // the resolve ran
      EXPECT_EQ(v.taa->settings.jitter_offset, jitter);  // unjittered with this frame's offset
    }
  }
  // Waiting for the device lets any asynchronous device error reach stderr before the capture
  // ends.
  gpu::wait_idle(v.device.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  v.viz_mode = 4;
  // With viz_mode 4, passing true selects the TAA output view and false the lit view's own output.
  EXPECT_EQ(composite_source(v, true), taa::taa_output_view(*v.taa));
  EXPECT_EQ(composite_source(v, false), v.lit_view_output_view.get());
}

// A ceiling above the default orbit camera (which looks up at the origin
// from below) and a wall behind the origin facing the camera: the ceiling
// reflects the wall.
MeshBuffers ceiling_and_wall() {
  // A ceiling at y = 1 spans z from -4 to 8 with normals facing down. A wall at z = -2 spans y
  // from -6 to 1 with normals facing +z.
  MeshBuffers m;
  m.positions = {{-8, 1, 8}, {8, 1, 8}, {8, 1, -4}, {-8, 1, -4},
                 {-8, -6, -2}, {8, -6, -2}, {8, 1, -2}, {-8, 1, -2}};
  m.normals = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7};
  return m;
}

// That scene with reflections on, the environment term off and the
// Lambert model, with a handle on each frame's reflection hits and shaded
// reflection colour.
struct SsrFrame {
  // 96x64 is larger than the other probes and is the size the readbacks below use.
  Probe probe = probe_viewer(WGPUTextureFormat_RGBA8Unorm, 96, 64);
  Viewer& v = *probe.viewer;

  SsrFrame() {
    v.gate_warned = true;
    v.frame_count = 1;  // past the first-frame line
    // Stdout is captured to swallow the upload and enable lines.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(upload_ipc_mesh(v, ceiling_and_wall()));
    EXPECT_TRUE(screen_space::enable_effect(*v.effects, *v.cache, screen_space::ScreenSpaceEffect::SSR));
    v.ssr_enabled = true;
    apply_ssr_settings(v);
    // An IBL intensity of 0 removes the environment term, and BRDF 0 is the Lambert model named
    // above.
    set_lit_ibl(v, 0.0f);
    set_lit_brdf(v, 0);
    testing::internal::GetCapturedStdout();
  }

  // One frame; its "p5.ssr.hit" and "p5.ssr.spec" as rgba floats.
  std::pair<std::vector<float>, std::vector<float>> render() {
    composite_pixels(v);
    const screen_space::SsrRenderer& r = *v.effects->ssr;
    auto hit = read_hdr_texture(v.device.get(), v.queue.get(), r.hit.texture.get(), 96, 64);
    auto spec = read_hdr_texture(v.device.get(), v.queue.get(), r.spec.texture.get(), 96, 64);
    EXPECT_TRUE(hit && spec);
    // On a failed readback an empty vector is returned; the EXPECT above has already recorded the
    // failure.
    return {hit ? *hit : std::vector<float>{}, spec ? *spec : std::vector<float>{}};
  }
};

// Pixel indices whose reflection ray hit the scene with a positive weight.
std::vector<size_t> weighted_hits(const std::vector<float>& hit, const std::vector<float>& spec) {
  std::vector<size_t> out;
  // i is the float index of a pixel's red channel. Hit alpha of at least 0.5 marks a hit, and spec
  // alpha above 0.05 a usable weight.
  for (size_t i = 0; i + 3 < hit.size(); i += 4)
    if (hit[i + 3] >= 0.5f && spec[i + 3] > 0.05f) out.push_back(i);
  return out;
}

// Reflections shade their hits with this frame's lit colour. In the lit
// pass's roughness view every lit pixel is (r, 0, 0), so a reflection is
// r x Fresnel x weight x intensity (5) in red alone, with Schlick's Fresnel
// for a dielectric between 0.04 and 1; the G-buffer material would put the
// scene's albedo there instead.
TEST(DeferredFrame, ReflectionsShadeHitsWithTheLitColour) {
  SsrFrame f;
  set_lit_debug(f.v, 1);
  const float roughness[2] = {0.4f, 0.8f};
  std::vector<float> spec[2];
  std::vector<size_t> hits;
  for (int k = 0; k < 2; ++k) {
    set_lit_rough(f.v, roughness[k]);
    auto [hit, s] = f.render();
    // The hit set is taken from the first frame only, since roughness does not move geometry.
    if (k == 0) hits = weighted_hits(hit, s);
    spec[k] = std::move(s);
  }
  ASSERT_GT(hits.size(), 500u);
  size_t not_red = 0, bad_fresnel = 0, bad_ratio = 0;
  for (size_t i : hits) {
    for (int k = 0; k < 2; ++k) {
      const float* s = &spec[k][i];
      not_red += s[1] != 0.0f || s[2] != 0.0f;
      // Dividing red by roughness × weight × 5 leaves the Fresnel term, allowed a little slack
      // outside [0.04, 1].
      const float fresnel = s[0] / (roughness[k] * s[3] * 5.0f);
      bad_fresnel += !(fresnel >= 0.039f && fresnel <= 1.001f);
    }
    // Doubling roughness from 0.4 to 0.8 should double the red, since Fresnel and weight stay the
    // same; a 1% deviation is allowed.
    bad_ratio += !(std::fabs(spec[1][i] / spec[0][i] - 2.0f) <= 0.02f);
  }
  EXPECT_EQ(not_red, 0u);
  EXPECT_EQ(bad_fresnel, 0u);
  EXPECT_EQ(bad_ratio, 0u);
}

// A brighter sun in the lit pass brightens what the reflections show.
TEST(DeferredFrame, ReflectionsFollowTheLitSun) {
  SsrFrame f;
  set_lit_sun(f.v, 0.0f);
  auto [hit, dark] = f.render();
  set_lit_sun(f.v, 4.0f);
  const std::vector<float> bright = f.render().second;
  const std::vector<size_t> hits = weighted_hits(hit, dark);
  ASSERT_GT(hits.size(), 500u);
  size_t darker = 0;
  double sum_dark = 0.0, sum_bright = 0.0;
  for (size_t i : hits)
    for (int c = 0; c < 3; ++c) {
      // No channel may drop by more than 0.1%, and the total over all hit channels must more than
      // double.
      darker += bright[i + c] < dark[i + c] * 0.999f;
      sum_dark += dark[i + c];
      sum_bright += bright[i + c];
    }
  EXPECT_EQ(darker, 0u);
  EXPECT_GT(sum_bright, 2.0 * sum_dark);
}

TEST(DeferredFrame, ResizeMovesEveryTargetTogether) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  ASSERT_TRUE(screen_space::enable_effect(*v.effects, *v.cache, screen_space::ScreenSpaceEffect::SSAO));
  v.taa = std::move(taa::create_taa_renderer(*v.cache, 64, 48).value());
  v.taa->enabled = true;
  v.taa->settings.history_weight = 0.5f;
  // The new size 81x61 is not a multiple of 8 and differs from the 64x48 start on both axes.
  resize_viewer_targets(v, 81, 61);
  for (WGPUTexture t : {v.gbuf_depth_texture.get(), v.effects->gbuffer.depth.get(), v.lit_output.get(),
                        v.lit_view_output.get(), v.sky_output.get(), v.taa->history[0].get()}) {
    EXPECT_EQ(wgpuTextureGetWidth(t), 81u);
    EXPECT_EQ(wgpuTextureGetHeight(t), 61u);
  }
  EXPECT_EQ(v.effects->hzb->width, 81u);
  // Resizing must keep TAA enabled with its history weight, and keep the SSR thickness in step
  // with the viewer's.
  EXPECT_TRUE(v.taa->enabled);
  EXPECT_EQ(v.taa->settings.history_weight, 0.5f);
  EXPECT_FLOAT_EQ(v.effects->ssr_thickness, v.ssr_thickness);
}

TEST(DeferredFrame, GateWarningOnceAndDebugLogLines) {
  Probe p = probe_viewer(WGPUTextureFormat_RGBA8Unorm);
  Viewer& v = *p.viewer;
  const test::ScratchWorkDir scratch;
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "examples" / "out");
  v.frame_count = 1;  // past the first-frame line
  for (int i = 0; i < 2; ++i) {
    testing::internal::CaptureStderr();
    // begin_frame writes the failure kind here when it cannot start a frame; the assert requires a
    // frame on both passes.
    FrameStatus failure = FrameStatus::Lost;
    auto frame = begin_frame(v, failure);
    ASSERT_TRUE(frame);
    // No mesh is uploaded yet, so vb=false closes the gate. Only the first frame prints the gate
    // line.
    EXPECT_FALSE(render_gate_open(render_geometry_and_lighting(v, frame->encoder.get())));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              i == 0 ? "[viewer-debug] render gate: gi=true pipe=true cam=true vb=false z=true bgl=true\n" : "");
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
  testing::internal::GetCapturedStdout();
  composite_pixels(v);

  std::ifstream log(dir / "examples" / "out" / "d1_debug.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  // Both lines are logged for frame 1, the frame the count was set to, once the mesh makes the
  // gate open.
  EXPECT_EQ(text,
            "[D1-GATE] frame=1 gi=true pipe=true cam=true vb=true z=true bgl=true idx_cnt=3 "
            "transform_identity=true\n"
            "[D1-GEOM] frame=1 transform_identity=true index_count=3 trans=[0.000,0.000,0.000] "
            "scale=[1.000,1.000,1.000]\n");
}

}  // namespace
}  // namespace mervane::viewer
