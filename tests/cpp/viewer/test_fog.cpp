/*
 * Tests for the viewer's volumetric fog and its cascaded shadow maps, run on a small offscreen
 * probe viewer. One probe with an uploaded facing triangle is shared by the whole suite, and each
 * test first resets the fog settings. The tests switch fog paths and bounds through
 * `execute_scene_cmd` or by setting fields directly, then render with `composite_pixels` and
 * compare the pixels. Some tests read back the fog target or the shadow-map layers to check for
 * NaN values and for the depth each cascade matrix projects. A last test appends a probe entry to
 * the fog shader and evaluates its helper functions on the GPU.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/executors/scene_cmd.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/csm.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/state/mesh_upload.hpp"
#include "viewer_probe.hpp"
#include "../gpu/compute_readback.hpp"

namespace mervane::viewer {
namespace {

using namespace testing_probe;

class ViewerFog : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The probe is built once for the suite; the stdout printed by the mesh upload is captured and
    // thrown away.
    probe_ = new Probe(probe_viewer(WGPUTextureFormat_RGBA8Unorm, 64, 48));
    Viewer& v = *probe_->viewer;
    v.gate_warned = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(upload_ipc_mesh(v, facing_triangle()));
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }
  void SetUp() override {
    // The viewer is shared, so every fog switch is reset to off here to keep one test's settings
    // out of the next.
    Viewer& v = *probe_->viewer;
    v.fog_enabled = false;
    v.fog_density = 0.02f;
    v.fog_shadow = v.fog_froxels = v.fog_half_res = false;
  }
  static Viewer& viewer() { return *probe_->viewer; }
  static Probe* probe_;
};
Probe* ViewerFog::probe_ = nullptr;

TEST_F(ViewerFog, OnChangesThePictureAndOffRestoresItExactly) {
  Viewer& v = viewer();
  v.fog_density = 0.5f;
  const auto before = composite_pixels(v);
  // `fog_frame_index` advances once per frame that runs the fog step, so it shows whether fog
  // actually ran.
  const uint32_t index = v.fog_frame_index;
  ASSERT_TRUE(execute_scene_cmd(v, cmd::FogToggle{true}));
  EXPECT_NE(composite_pixels(v), before);
  EXPECT_EQ(v.fog_frame_index, index + 1);
  ASSERT_TRUE(execute_scene_cmd(v, cmd::FogToggle{false}));
  // Turning fog off must give back the exact pixels from before, not just similar ones.
  EXPECT_EQ(composite_pixels(v), before);
  EXPECT_EQ(v.fog_frame_index, index + 1) << "no fog step while off";
}

struct ModeCase {
  const char* name;
  bool froxels, half, shadow;
};

TEST_F(ViewerFog, EveryPathRunsAndZeroDensityLeavesThePicture) {
  Viewer& v = viewer();
  const auto clear = composite_pixels(v);
  const ModeCase cases[] = {{"raymarch", false, false, false},
                            {"half", false, true, false},
                            {"froxels", true, false, false},
                            {"froxels+half", true, true, false},
                            {"shadow", false, false, true},
                            {"half+shadow", false, true, true}};
  for (const ModeCase& c : cases) {
    v.fog_enabled = true;
    v.fog_froxels = c.froxels;
    v.fog_half_res = c.half;
    v.fog_shadow = c.shadow;
    v.fog_density = 0.5f;
    EXPECT_NE(composite_pixels(v), clear) << c.name;
    v.fog_density = 0.0f;
    // Two frames: the first still blends the fogged history.
    v.fog_temporal_alpha = 0.0f;
    composite_pixels(v);
    EXPECT_EQ(composite_pixels(v), clear) << c.name;
    // The blend factor is restored so the next case starts with temporal blending on again.
    v.fog_temporal_alpha = 0.2f;
  }
}

TEST_F(ViewerFog, NaNDensityAndResizesStayValid) {
  Viewer& v = viewer();
  v.fog_enabled = true;
  v.fog_half_res = true;
  v.fog_density = NAN;
  composite_pixels(v);
  // The loop includes sizes with a zero width or height, and it ends at 64 x 48 so later tests see
  // the original size.
  for (auto [w, h] : {std::pair{0u, 40u}, {33u, 0u}, {1u, 1u}, {51u, 37u}, {64u, 48u}}) {
    resize_viewer_targets(v, w, h);
    composite_pixels(v);
  }
  EXPECT_EQ(v.surface_config.width, 64u);
}

// Fog commands go through the executor's bounds: a density above 1000
// (infinity included) is refused and the density kept, the densest accepted
// fog marches to finite values (no NaN in the fog target) on every path; a
// step count above 1024 is refused and 0 counts as 1.
TEST_F(ViewerFog, DensityAndStepBoundsKeepTheFogFinite) {
  Viewer& v = viewer();
  v.fog_enabled = true;
  v.fog_temporal_alpha = 0.0f;
  testing::internal::CaptureStderr();
  execute_scene_cmd(v, cmd::FogSetDensity{0.5f});
  // Infinity and 1000.5 are both over the limit, so each is refused with a message and 0.5 is
  // kept.
  execute_scene_cmd(v, cmd::FogSetDensity{INFINITY});
  execute_scene_cmd(v, cmd::FogSetDensity{1000.5f});
  EXPECT_EQ(v.fog_density, 0.5f);
  // The refused count leaves the previous value of 64 in place.
  execute_scene_cmd(v, cmd::FogSetSteps{1025});
  EXPECT_EQ(v.fog_steps, 64u);
  execute_scene_cmd(v, cmd::FogSetSteps{1024});
  EXPECT_EQ(v.fog_steps, 1024u);
  execute_scene_cmd(v, cmd::FogSetSteps{0});
  EXPECT_EQ(v.fog_steps, 1u);
  // A NaN density is stored as 0 and prints no message, which the captured text below confirms.
  execute_scene_cmd(v, cmd::FogSetDensity{NAN});
  EXPECT_EQ(v.fog_density, 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fog-density must be at most 1000, got inf\nfog-density must be at most 1000, got 1000.5\n"
            "fog-steps must be at most 1024, got 1025\n");
  // The step count is restored after the 1024 and 1 cases so the path checks below march with 64
  // steps.
  v.fog_steps = 64;

  const ModeCase modes[] = {{"raymarch", false, false, false}, {"half", false, true, false},
                            {"froxels", true, false, false}, {"shadow", false, false, true}};
  // Infinity is refused, so in those iterations the density left from the 1000 pass is what is
  // rendered.
  for (float density : {0.5f, 1000.0f, INFINITY}) {
    for (const ModeCase& m : modes) {
      SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(density));
      v.fog_froxels = m.froxels;
      v.fog_half_res = m.half;
      v.fog_shadow = m.shadow;
      testing::internal::CaptureStderr();
      execute_scene_cmd(v, cmd::FogSetDensity{density});
      testing::internal::GetCapturedStderr();
      composite_pixels(v);
      const uint32_t w = v.surface_config.width, h = v.surface_config.height;
      auto raw = read_texture_tight(v.device.get(), v.queue.get(), v.fog.output.get(), w, h,
                                    WGPUTextureFormat_RGBA16Float);
      ASSERT_TRUE(raw);
      size_t bad = 0;
      for (size_t i = 0; i + 1 < raw->size(); i += 2)
        bad += std::isnan(half_to_float(uint16_t((*raw)[i] | ((*raw)[i + 1] << 8))));
      EXPECT_EQ(bad, 0u);
    }
  }
}

TEST_F(ViewerFog, CascadesRefitOnlyInFogFramesAndNoMeshRecordsNoDepthPass) {
  Viewer& v = viewer();
  const float zfar = v.config.zfar;
  v.fog_enabled = true;
  composite_pixels(v);
  // After a fog frame, the last of the four cascades reaches out to the camera's far plane.
  ASSERT_FLOAT_EQ(v.csm.cascades[3].far_distance, zfar);
  // Fog off: a changed camera range leaves the fitted cascades as they were.
  v.fog_enabled = false;
  v.config.zfar = zfar / 2.0f;
  composite_pixels(v);
  EXPECT_FLOAT_EQ(v.csm.cascades[3].far_distance, zfar);
  v.fog_enabled = true;
  composite_pixels(v);
  EXPECT_FLOAT_EQ(v.csm.cascades[3].far_distance, zfar / 2.0f);
  v.config.zfar = zfar;

  // Fog and its shadows on without a mesh: no depth pass, the frame still completes.
  v.fog_shadow = true;
  // The vertex buffer is moved out so the viewer sees no mesh, and it is moved back at the end of
  // the test.
  gpu::Buffer vertices = std::move(v.mesh_vertex_buffer);
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.csm.none").value();
  // With no mesh, no depth pass is recorded, yet the encoder can still be submitted.
  EXPECT_FALSE(record_shadow_depth_passes(v, encoder.get()));
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
  const uint32_t index = v.fog_frame_index;
  FrameStatus failure = FrameStatus::Lost;
  auto frame = begin_frame(v, failure);
  EXPECT_TRUE(frame);
  if (frame) {
    render_geometry_and_lighting(v, frame->encoder.get());
    EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
    EXPECT_EQ(v.fog_frame_index, index + 1);
  }
  v.mesh_vertex_buffer = std::move(vertices);
}

// One whole layer of the shadow maps (depth copies take whole subresources).
std::vector<float> layer_depths(Viewer& v, uint32_t layer) {
  // The whole side x side layer is copied, because depth copies cannot take a sub-rectangle.
  constexpr uint32_t side = kViewerShadowMapSize;
  // Each depth texel is read back as a 4-byte float.
  constexpr uint64_t bytes = uint64_t{side} * side * 4;
  auto buffer =
      gpu::create_buffer(v.device.get(), "test.csm.read", bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead)
          .value();
  auto encoder = gpu::create_command_encoder(v.device.get(), "test.csm.copy").value();
  WGPUTexelCopyTextureInfo src{};
  src.texture = v.csm.shadow_maps.get();
  src.origin = {0, 0, layer};
  src.aspect = WGPUTextureAspect_DepthOnly;
  WGPUTexelCopyBufferInfo dst{};
  dst.buffer = buffer.get();
  dst.layout.bytesPerRow = side * 4;
  dst.layout.rowsPerImage = side;
  const WGPUExtent3D size{side, side, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &src, &dst, &size);
  const gpu::Status copied = gpu::submit(v.device.get(), v.queue.get(), std::move(encoder));
  EXPECT_TRUE(copied) << (copied ? "" : copied.error().message);
  EXPECT_TRUE(gpu::map_buffer(v.device.get(), buffer.get(), WGPUMapMode_Read, 0, bytes).ok());
  const auto* f = static_cast<const float*>(wgpuBufferGetConstMappedRange(buffer.get(), 0, bytes));
  std::vector<float> out(f, f + size_t{side} * side);
  wgpuBufferUnmap(buffer.get());
  return out;
}

TEST_F(ViewerFog, EachCascadeLayerHoldsDepthThroughItsOwnMatrix) {
  Viewer& v = viewer();
  v.fog_enabled = true;
  v.fog_shadow = true;
  composite_pixels(v);
  const std::array<float, 3> centroid{0.0f, -1.0f, 0.0f};  // of the triangle
  float previous = -1.0f;
  for (uint32_t i = 0; i < kViewerCascadeCount; ++i) {
    const Mat4& m = v.csm.cascades[i].light_projection;
    float clip[4];
    for (int r = 0; r < 4; ++r)
      clip[r] = m[r] * centroid[0] + m[4 + r] * centroid[1] + m[8 + r] * centroid[2] + m[12 + r];
    // NDC x and y are mapped to texture coordinates, with y flipped so that t runs downwards.
    const float u = clip[0] / clip[3] * 0.5f + 0.5f, t = 0.5f - clip[1] / clip[3] * 0.5f;
    const float depth = clip[2] / clip[3];
    ASSERT_GT(depth, 0.0f);
    ASSERT_LT(depth, 1.0f);
    // The texel index assumes the shadow map is 2048 texels per side.
    const uint32_t x = static_cast<uint32_t>(u * 2048.0f), y = static_cast<uint32_t>(t * 2048.0f);
    const float stored = layer_depths(v, i)[size_t{y} * 2048 + x];
    EXPECT_NEAR(stored, depth, 2e-3f) << "cascade " << i;
    // Consecutive cascades must put the same point at different depths, which shows that each
    // layer uses its own matrix.
    EXPECT_NE(depth, previous) << "cascade matrices differ";
    previous = depth;
  }
}

// The march's phase function, jitter and PCF block size, called from a probe entry appended
// to the fog shader.
TEST(FogShader, PhaseJitterAndPcfBlock) {
  const GpuContext& ctx = gpu_context();
  // The probe entry writes into binding 9, and only invocation 0 writes the four vec4 results.
  const std::string wgsl = std::string(shaders::source("viewer/fog.compute.wgsl")) + R"(
@group(0) @binding(9) var<storage, read_write> probe: array<vec4<f32>>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x > 0u) { return; }
  probe[0] = vec4<f32>(henyey_greenstein_phase(1.0, 0.0), henyey_greenstein_phase(-0.3, 0.0),
                       henyey_greenstein_phase(1.0, 0.5), henyey_greenstein_phase(-1.0, 0.5));
  probe[1] = vec4<f32>(interleaved_gradient_noise(vec2<f32>(3.0, 5.0), 1u),
                       interleaved_gradient_noise(vec2<f32>(3.0, 5.0), 65u),
                       interleaved_gradient_noise(vec2<f32>(3.0, 5.0), 2u), 0.0);
  probe[2] = vec4<f32>(f32(pcf_radius(0u)), f32(pcf_radius(1u)), f32(pcf_radius(2u)), f32(pcf_radius(3u)));
  probe[3] = vec4<f32>(f32(pcf_radius(4u)), f32(pcf_radius(5u)), f32(pcf_radius(7u)), 0.0);
}
)";
  const auto out = gpu_test::run_compute_vec4(ctx.device.get(), ctx.queue.get(), wgsl, {}, 9, 4);
  ASSERT_EQ(out.size(), 4u);
  // With g = 0 the phase is isotropic, 1/(4π), whatever the angle.
  const float iso = 1.0f / (4.0f * 3.14159265f);
  EXPECT_NEAR(out[0][0], iso, 1e-6f);
  EXPECT_NEAR(out[0][1], iso, 1e-6f);
  // With cosine 1 and g = 0.5: (1 - 0.25) / (4π (1 + 0.25 - 1)^1.5) = 0.75 / (4π · 0.125); with
  // cosine -1 the base becomes 2.25, and 2.25^1.5 = 3.375.
  EXPECT_NEAR(out[0][2], 0.75f / (4.0f * 3.14159265f * 0.125f), 1e-5f);  // forward peak
  EXPECT_NEAR(out[0][3], 0.75f / (4.0f * 3.14159265f * 3.375f), 1e-6f);  // back scatter
  // The noise cycles over 64 frames and moves with the frame.
  EXPECT_EQ(out[1][0], out[1][1]);
  EXPECT_NE(out[1][0], out[1][2]);
  // For frame 1, the expected value shifts both pixel coordinates by 1 before the usual
  // interleaved gradient formula is applied.
  const float p = 3.0f + 1.0f, q = 5.0f + 1.0f;
  const float inner = 0.06711056f * p + 0.00583715f * q;
  const float expected = 52.9829189f * (inner - std::floor(inner));
  EXPECT_NEAR(out[1][0], expected - std::floor(expected), 1e-3f);
  // Half sides of the (2h + 1)^2 blocks for kernel sizes 0..5 and 7.
  EXPECT_EQ(out[2], (std::array<float, 4>{0, 0, 1, 1}));
  // Sizes 4, 5 and 7 give 2, 2 and 3.
  EXPECT_EQ(out[3], (std::array<float, 4>{2, 2, 3, 0}));
}

}  // namespace
}  // namespace mervane::viewer
