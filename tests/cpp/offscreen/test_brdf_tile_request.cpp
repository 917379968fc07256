/*
 * Tests the CPU side of the BRDF tile renderer. It covers request validation and its message
 * order, clamped effective values, the projection and view matrices, and the byte layout of the
 * parameter block. It also covers the debug push roughness, the render log line, the shader
 * version stamp and back-end names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "offscreen/brdf_tile.hpp"
#include "offscreen/brdf_tile_request.hpp"
#include "offscreen/pipeline.hpp"
#include "shaders/registry.hpp"

using namespace mervane::offscreen;
using mervane::at;

namespace {
// Only the size is set; every other field keeps its default.
BrdfTileRequest sized(uint32_t w, uint32_t h) {
  BrdfTileRequest r;
  r.width = w;
  r.height = h;
  return r;
}
}  // namespace

TEST(TileRequest, ValidationOrderAndMessages) {
  struct Case {
    uint32_t width, height, sectors, stacks, model;
    const char* message;  // null: accepted
  };
  const char* kModel2 = "invalid BRDF model index: 2. Allowed: 0(Lambert),1(Phong),4(GGX),6(Disney)";
  // Sizes are checked first: a zero width with model 2, and a height of 4097 with 7 sectors, both
  // report the size. Bounds are inclusive, so 4096, 8 and 1024 sectors, and 4 and 512 stacks all
  // pass. Models 0, 1, 4 and 6 are accepted.
  const Case cases[] = {
      {1, 1, 64, 32, 0, nullptr},
      {4096, 16, 64, 32, 6, nullptr},
      {0, 64, 64, 32, 2, "tile dimensions must be positive"},  // sizes before the model
      {64, 0, 64, 32, 0, "tile dimensions must be positive"},
      {4097, 64, 64, 32, 0, "tile dimensions must be <= 4096 to avoid GPU timeouts"},
      {64, 4097, 7, 32, 0, "tile dimensions must be <= 4096 to avoid GPU timeouts"},
      {64, 64, 7, 32, 0, "sphere sectors must be in [8, 1024]"},
      {64, 64, 1025, 32, 0, "sphere sectors must be in [8, 1024]"},
      {64, 64, 8, 3, 0, "sphere stacks must be in [4, 512]"},
      {64, 64, 1024, 513, 0, "sphere stacks must be in [4, 512]"},
      {64, 64, 1024, 512, 1, nullptr},
      {64, 64, 8, 4, 4, nullptr},
      {64, 64, 64, 32, 2, kModel2},
  };
  for (const Case& c : cases) {
    BrdfTileRequest r = sized(c.width, c.height);
    r.sphere_sectors = c.sectors;
    r.sphere_stacks = c.stacks;
    r.model = c.model;
    auto problem = validate_tile_request(r);
    if (c.message) {
      ASSERT_TRUE(problem.has_value()) << c.message;
      EXPECT_EQ(*problem, c.message);
    } else {
      EXPECT_FALSE(problem.has_value()) << *problem;
    }
  }
}

TEST(TileRequest, EffectiveValuesClampAndFallBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  BrdfTileRequest r = sized(8, 8);
  r.roughness = -0.5f;
  r.metallic_override = 3.0f;
  r.exposure = 0.0f;
  r.light_intensity = nan;
  TileEffective e = effective_values(r);
  // Roughness clamps to [0,1] and metallic to at most 1. Exposure and light intensity have a floor
  // of 1e-6, which also replaces zero, negatives and NaN.
  EXPECT_EQ(e.roughness, 0.0f);
  EXPECT_EQ(e.metallic, 1.0f);
  EXPECT_EQ(e.exposure, 1e-6f);
  EXPECT_EQ(e.light_intensity, 1e-6f);
  EXPECT_EQ(e.light_dir, kDefaultTileLightDir);
  EXPECT_EQ(e.debug_kind, 0u);

  r.roughness = 1.7f;
  r.exposure = -3.0f;
  // A light override is normalised, so (0,0,5) becomes (0,0,1), and debug_kind 3 is carried over.
  r.overrides.light_dir = std::array<float, 3>{0.0f, 0.0f, 5.0f};
  r.overrides.debug_kind = 3;
  e = effective_values(r);
  EXPECT_EQ(e.roughness, 1.0f);
  EXPECT_EQ(e.exposure, 1e-6f);
  EXPECT_EQ(e.light_dir, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(e.debug_kind, 3u);

  // A zero light vector falls back to the default direction, and debug_kind 4 resets to 0.
  r.overrides.light_dir = std::array<float, 3>{0.0f, 0.0f, 0.0f};
  r.overrides.debug_kind = 4;
  e = effective_values(r);
  EXPECT_EQ(e.light_dir, kDefaultTileLightDir);
  EXPECT_EQ(e.debug_kind, 0u);
}

TEST(TileRequest, DefaultLightIsTheNormalisedOneOneTwo) {
  // The default light is (1,1,2) divided by its length, sqrt(1 + 1 + 4) = sqrt(6).
  const float n = std::sqrt(6.0f);
  EXPECT_FLOAT_EQ(kDefaultTileLightDir[0], 1.0f / n);
  EXPECT_FLOAT_EQ(kDefaultTileLightDir[2], 2.0f / n);
}

TEST(TileRequest, ProjectionIsTheMinusOneToOneFormWithTheTileAspect) {
  mervane::Mat4 p = tile_projection_matrix(300, 200);
  // The aspect 300/200 is 1.5, so the x scale is the y scale divided by 1.5: 1.7320509 / 1.5 =
  // 1.1547006. Row 3 is (0,0,-1,0).
  EXPECT_NEAR(at(p, 0, 0), 1.1547006f, 1e-6f);
  EXPECT_NEAR(at(p, 1, 1), 1.7320509f, 1e-6f);
  EXPECT_NEAR(at(p, 2, 2), -1.002002f, 1e-6f);
  EXPECT_NEAR(at(p, 2, 3), -0.2002002f, 1e-6f);
  EXPECT_EQ(at(p, 3, 2), -1.0f);
  EXPECT_EQ(at(p, 3, 3), 0.0f);
  // Storage is column by column: column 3 is (0, 0, -0.2002002, 0).
  EXPECT_NEAR(p[14], -0.2002002f, 1e-6f);
  // Row 3, column 2 sits at column * 4 + row = 2 * 4 + 3 = 11.
  EXPECT_EQ(p[11], -1.0f);

  mervane::Mat4 v = tile_view_matrix();
  // The view's z translation of -2 pairs with the camera z of 2 in the parameter block.
  EXPECT_EQ(v[14], -2.0f);
  EXPECT_EQ(v[0], 1.0f);
}

TEST(TileRequest, BlocksCarryTheEffectiveValuesAtTheirOffsets) {
  BrdfTileRequest r = sized(64, 32);
  r.model = kTileModelDisney;
  r.roughness = 1.5f;
  r.metallic_override = 0.25f;
  r.base_color = {1.0f, 0.5f, 2.0f};  // not clamped
  r.clearcoat = 2.0f;
  r.sheen = -1.0f;
  r.specular_tint = 0.5f;
  r.g_only = true;
  r.debug_energy = true;
  r.debug_angle_component = 7;
  r.output_mode = 1;
  r.overrides.debug_kind = 2;
  TileBlocks b = make_tile_blocks(r);

  // The block is copied to raw bytes and read at fixed offsets. A moved field, or padding that is
  // not zero, fails one of these checks.
  uint8_t bytes[sizeof(BrdfTileParams)];
  std::memcpy(bytes, &b.params, sizeof(bytes));
  auto f32_at = [&](size_t off) {
    float v;
    std::memcpy(&v, bytes + off, 4);
    return v;
  };
  auto u32_at = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, bytes + off, 4);
    return v;
  };
  EXPECT_EQ(f32_at(16), 1.0f);         // light colour
  EXPECT_EQ(f32_at(28), 0.8f);         // intensity
  EXPECT_EQ(f32_at(40), 2.0f);         // camera z
  EXPECT_EQ(f32_at(56), 2.0f);         // base colour b
  EXPECT_EQ(f32_at(60), 0.25f);        // metallic
  EXPECT_EQ(f32_at(64), 1.0f);         // roughness, clamped
  EXPECT_EQ(u32_at(72), 1u);           // g_only
  EXPECT_EQ(u32_at(68) + u32_at(76) + u32_at(80) + u32_at(84), 0u);
  EXPECT_EQ(u32_at(88) + u32_at(92), 0u);  // alignment gap before f0
  // Offsets 96 and 104 hold f0 = 0.04 * (1 - metallic) + metallic * base for red and blue. That
  // gives 0.03 + 0.25 = 0.28 and 0.03 + 0.5 = 0.53, since the base colour is not clamped.
  EXPECT_FLOAT_EQ(f32_at(96), 0.04f * 0.75f + 0.25f * 1.0f);
  EXPECT_FLOAT_EQ(f32_at(104), 0.04f * 0.75f + 0.25f * 2.0f);
  EXPECT_EQ(f32_at(112), 1.0f);        // clearcoat clamped
  EXPECT_EQ(f32_at(120), 0.0f);        // sheen clamped
  EXPECT_EQ(f32_at(128), 0.5f);        // specular tint carried
  EXPECT_EQ(u32_at(140), 1u);          // debug_energy
  EXPECT_EQ(u32_at(148), 0u);          // debug_g_dbg always 0
  EXPECT_EQ(u32_at(160), 7u);
  EXPECT_EQ(u32_at(168), 2u);          // debug kind
  for (size_t off = 172; off < sizeof(bytes); off += 4) EXPECT_EQ(u32_at(off), 0u) << off;

  // The shading block gets brdf 6, the clamped roughness, exposure 1 and the output mode. It keeps
  // sheen, clearcoat, subsurface and anisotropy at 0, even though the parameter block carries a
  // clearcoat.
  EXPECT_EQ(b.shading.brdf, 6u);
  EXPECT_EQ(b.shading.roughness, 1.0f);
  EXPECT_EQ(b.shading.metallic, 0.25f);
  EXPECT_EQ(b.shading.exposure, 1.0f);
  EXPECT_EQ(b.shading.output_mode, 1u);
  EXPECT_EQ(b.shading.sheen + b.shading.clearcoat + b.shading.subsurface + b.shading.anisotropy, 0.0f);
  EXPECT_NEAR(b.uniforms.projection_matrix[0], 1.7320509f / 2.0f, 1e-6f);  // aspect 64/32
}

TEST(TileRequest, DebugPushRoughnessFollowsTheMode) {
  struct Case {
    uint32_t mode;
    float roughness, push_roughness, expected;
  };
  // Mode 0 sends the effective roughness, so 3.0 becomes 1. Other modes send wi3_debug_roughness
  // clamped to [0,1], so 1.5 gives 1 and -2 gives 0.
  const Case cases[] = {
      {0, 0.4f, 0.9f, 0.4f},   // mode 0: the effective roughness
      {1, 0.4f, 0.3f, 0.3f},
      {1, 0.4f, 1.5f, 1.0f},
      {2, 0.4f, -2.0f, 0.0f},
      {0, 3.0f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    BrdfTileRequest r = sized(4, 4);
    r.roughness = c.roughness;
    r.wi3_debug_mode = c.mode;
    r.wi3_debug_roughness = c.push_roughness;
    TileBlocks b = make_tile_blocks(r);
    EXPECT_EQ(b.debug_push.mode, c.mode);
    EXPECT_EQ(b.debug_push.roughness, c.expected) << c.mode << " " << c.push_roughness;
  }
}

TEST(TileRequest, RenderLineShowsEffectiveValues) {
  BrdfTileRequest r = sized(300, 200);
  r.model = 4;
  r.roughness = 1.25f;
  r.exposure = -1.0f;
  r.spec_only = true;
  r.base_color = {0.5f, 0.25f, 1.0f};
  // The line prints effective values. Roughness 1.25 shows as 1.000, and exposure -1, floored to
  // 1e-6, shows as 0.000 at three decimals. Light shows 0.800, and the base colour is printed to
  // two decimals.
  EXPECT_EQ(tile_render_line(r),
            "[M0] BRDF Tile Render: model=4 roughness=1.000 size=300x200 flags: ndf_only=false g_only=false "
            "dfg_only=false spec_only=true r_vis=false exposure=0.000 light=0.800 base=(0.50,0.25,1.00)");
}

TEST(TileShaderVersion, StampIsReadFromTheFirstMatchingLine) {
  struct Case {
    const char* text;
    const char* version;
  };
  // Only the first line mentioning BRDF_SHADER_VERSION counts, and digits after its '=' form the
  // stamp. So 5u gives 5, v7 gives 7, and 1 2 = 3 gives 12, not 123; CRLF endings work too. If
  // that first line lacks an '=' or a digit, the result is unknown even when a later line would
  // match.
  const Case cases[] = {
      {"const BRDF_SHADER_VERSION: u32 = 5u;\n", "5"},
      {"// x\r\nconst BRDF_SHADER_VERSION = 1 2 = 3;\r\n", "12"},
      {"BRDF_SHADER_VERSION = v7\nBRDF_SHADER_VERSION = 9", "7"},
      {"// BRDF_SHADER_VERSION\nconst BRDF_SHADER_VERSION = 4;", "unknown"},  // first match has no "="
      {"BRDF_SHADER_VERSION = none", "unknown"},
      {"const VERSION = 5;", "unknown"},
      {"", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(shader_version_stamp(c.text), c.version) << c.text;
}

TEST(TileShaderVersion, EmbeddedShaderIsVersionFive) {
  // The embedded source under kTileShaderName carries stamp 5, the value the render log prints,
  // and defines both entry points.
  std::string_view text = mervane::shaders::source(kTileShaderName);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(shader_version_stamp(text), "5");
  EXPECT_NE(text.find("fn vs_main"), std::string_view::npos);
  EXPECT_NE(text.find("fn fs_main"), std::string_view::npos);
}

TEST(TileAdapterLog, BackEndNamesAreLowerCase) {
  // Names are lower case: D3D12 prints as dx12 and Undefined as empty.
  EXPECT_STREQ(tile_backend_name(WGPUBackendType_Vulkan), "vulkan");
  EXPECT_STREQ(tile_backend_name(WGPUBackendType_D3D12), "dx12");
  EXPECT_STREQ(tile_backend_name(WGPUBackendType_WebGPU), "webgpu");
  EXPECT_STREQ(tile_backend_name(WGPUBackendType_Undefined), "empty");
}
