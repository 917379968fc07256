// The assembled shading library, compiled in wgpu-native and run through
// the compute harness, against the CPU forms in shading_reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "lighting/light_buffer.hpp"
#include "shading_harness.hpp"
#include "shading_reference.hpp"

using namespace mervane;
using namespace mervane::lighting;
using namespace mervane::shading_test;

namespace {

// ---------------------------------------------------------------- BRDF models

struct Geometry {
  // Normal, view and light directions for one BRDF evaluation, plus a label for failure messages.
  const char* name;
  Vec3f n, v, l;
};

// 15 model numbers × 10 geometries × 3 parameter sets gives 450 cases in one run. Each GPU result
// must match ref::eval_brdf and stay finite, even for the degenerate horizon, grazing and
// all-along-normal geometries.
TEST_F(ShadingHarness, EvalBrdfMatchesTheReferenceForEveryModel) {
  const Vec3f tilted = unit(0.2f, 0.9f, 0.3f);
  const Geometry geometries[] = {
      {"typical", {0, 0, 1}, unit(0.3f, 0.1f, 1), unit(-0.4f, 0.5f, 1)},
      {"tilted normal", tilted, normalize(tilted + Vec3f{0.5f, -0.1f, 0.2f}),
       normalize(tilted + Vec3f{-0.3f, 0.2f, 0.6f})},
      {"normal along y", {0, 1, 0}, unit(0.1f, 1, 0.6f), unit(-0.7f, 0.4f, -0.2f)},
      {"light below horizon", {0, 0, 1}, unit(0.2f, 0.2f, 1), unit(0.5f, 0, -0.3f)},
      {"mirror", {0, 0, 1}, unit(0.3f, 0, 1), unit(-0.3f, 0, 1)},
      {"view along normal", {0, 0, 1}, {0, 0, 1}, unit(0.3f, 0.4f, 1)},
      {"all along normal", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
      {"light on horizon", {0, 0, 1}, unit(0.2f, 0.1f, 1), {1, 0, 0}},
      {"view on horizon", {0, 0, 1}, {0, 1, 0}, unit(0.2f, 0.1f, 1)},
      {"both grazing", {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
  };
  // metallic, roughness, sheen, clearcoat, subsurface, anisotropy
  const std::array<float, 6> param_sets[] = {
      {0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.3f},
      {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, -0.8f},
      {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.9f},
  };
  const Vec3f base{0.8f, 0.5f, 0.2f};
  std::vector<HarnessCase> cases;
  std::vector<std::string> names;
  // 99 lies outside the named models. Its position in this list is 14, which the alias check at
  // the end relies on.
  for (uint32_t model : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 99u})
    for (const Geometry& g : geometries)
      for (const auto& p : param_sets) {
        HarnessCase c;
        c.kind = kBrdf;
        // The model number comes first and the parameter set follows. The name reports p[1] as the
        // roughness.
        c.params = {model, p[0], p[1], p[2], p[3], p[4], p[5], 0.0f};
        put(c.a, g.n), put(c.b, g.v), put(c.c, g.l), put(c.d, base);
        cases.push_back(c);
        names.push_back("model " + std::to_string(model) + ", " + g.name + ", roughness " + std::to_string(p[1]));
      }
  // Results come back one per case, in the order the cases were pushed.
  const std::vector<Vec4> got = run(cases);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const HarnessCase& c = cases[i];
    // The reference gets the same vectors and parameters the GPU got, read back from the case.
    const Vec3f want = ref::eval_brdf(xyz(c.a), xyz(c.b), xyz(c.c), base, c.params);
    expect_close(got[i], {want.x, want.y, want.z, 0.0f}, 3, 1e-3f, 1e-5f, names[i]);
    // expect_close allows some error, so finiteness is checked on its own as well.
    for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(std::isfinite(got[i][ch])) << names[i] << " " << got[i][ch];
  }
  // The BRDF tile shader keeps its own copies of the formulas; Lambert, with the
  // tile's INV_PI, is the model the two share.
  for (size_t k = 0; k < std::size(geometries) * std::size(param_sets); ++k)
    expect_close(got[k], {base.x * 0.318309886f, base.y * 0.318309886f, base.z * 0.318309886f, 0}, 3, 1e-6f, 1e-7f,
                 "Lambert as the tile reference has it");
  // Aliased model numbers take exactly the same path.
  const size_t per_model = std::size(geometries) * std::size(param_sets);
  // These pairs are positions in the model list, not model numbers. Models 2, 11 and 12 must give
  // exactly the same results as 1, 6 and 7, and models 13 and 99 (position 14) the same as 0.
  const std::pair<size_t, size_t> aliases[] = {{2, 1}, {11, 6}, {12, 7}, {13, 0}, {14, 0}};
  for (auto [alias, model] : aliases)
    for (size_t k = 0; k < per_model; ++k)
      EXPECT_EQ(got[alias * per_model + k], got[model * per_model + k]) << names[alias * per_model + k];
}

// ---------------------------------------------------------------- lights

LightGPU light(uint32_t type, Vec3f pos, Vec3f dir, float range, float inner = 0, float outer = 0) {
  // Every light gets intensity 2 and colour (1, 0.5, 0.25). env_texture_index and area_half[0]
  // vary with type, so each record's bytes differ by type. Padding is zeroed because the
  // record-row test compares raw bytes.
  LightGPU l;
  l.type_ = type;
  l.intensity = 2.0f;
  l.range = range;
  l.env_texture_index = 3 + type;
  l.color[0] = 1.0f, l.color[1] = 0.5f, l.color[2] = 0.25f;
  put(l.pos_ws, pos), put(l.dir_ws, dir);
  l._pad1 = l._pad2 = l._pad3 = 0.0f;
  l.cone_cos[0] = inner, l.cone_cos[1] = outer;
  l.area_half[0] = 0.5f + type, l.area_half[1] = 0.25f;
  return l;
}

// Covers each type 0 to 6, a second point light at (1, 2, 3) with range 2, an unknown type 9 and a
// downward disk. Point lights then fill the list up to kMaxLights. The one at index k sits at (k,
// 1, -2) with range 4 + k; index 10, for example, is at (10, 1, -2) with range 14.
std::vector<LightGPU> sixteen_lights() {
  std::vector<LightGPU> ls = {
      light(0, {}, {0.3f, -1, 0.2f}, 0),
      light(1, {1, 2, 3}, {}, 10),
      light(1, {1, 2, 3}, {}, 2),
      light(2, {0, 5, 0}, {0, -1, 0}, 20, 0.95f, 0.8f),
      light(3, {}, {0, -1, 0}, 0),
      light(4, {0, 3, 0}, {0, -1, 0.5f}, 4),
      light(5, {0, 3, 0}, {0.2f, -1, 0}, 4),
      light(6, {-1, 1, 0}, {}, 5),
      light(9, {1, 1, 1}, {1, 0, 0}, 1),
      light(5, {0, 2, 0}, {0, -1, 0}, 3),  // facing straight down
  };
  while (ls.size() < kMaxLights) ls.push_back(light(1, {float(ls.size()), 1, -2}, {}, 4.0f + ls.size()));
  return ls;
}

// 16 lights × 6 positions. Direction and attenuation are compared on all four channels.
TEST_F(ShadingHarness, LightContributionMatchesTheReferenceForEveryType) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  // The origin is on the spot light's axis; (1.5, 0, 0) inside its inner cone,
  // (2.5, 0, 0) between the cones, (5, 0, 0) outside; (1, 2, 3) is at the point lights.
  const Vec3f positions[] = {{0, 0, 0}, {1.5f, 0, 0}, {2.5f, 0, 0}, {5, 0, 0}, {1, 2, 3}, {-3, 1, 4}};
  std::vector<HarnessCase> cases;
  for (uint32_t i = 0; i < ls.size(); ++i)
    for (Vec3f p : positions) {
      HarnessCase c;
      c.kind = kLightContribution;
      c.index = i;
      put(c.a, p);
      cases.push_back(c);
    }
  const std::vector<Vec4> got = run(cases);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const ref::LightResult want = ref::get_light_contribution(ls[cases[k].index], xyz(cases[k].a));
    expect_close(got[k], {want.direction.x, want.direction.y, want.direction.z, want.attenuation}, 4, 1e-4f, 1e-6f,
                 "light " + std::to_string(cases[k].index) + " at position " +
                     std::to_string(k % std::size(positions)));
  }
  // Spot light 3: full inside the inner cone, partial between, none outside.
  const size_t spot = 3 * std::size(positions);
  // From (1.5, 0, 0) to the spot at (0, 5, 0), the squared distance is 2.25 + 25 = 27.25. With
  // range 20 the expected attenuation is (1 − 27.25/400) / 27.25 ≈ 0.0342.
  const float d2 = 1.5f * 1.5f + 25.0f;
  EXPECT_NEAR(got[spot + 1][3], (1.0f - d2 / 400.0f) / d2, 1e-6f);
  EXPECT_GT(got[spot + 2][3], 0.0f);
  EXPECT_EQ(got[spot + 3][3], 0.0f);
  // A point light at the shaded point: no direction, attenuation 1 / 0.0001.
  const size_t at_point = 1 * std::size(positions) + 4;
  EXPECT_EQ(got[at_point][0], 0.0f);
  EXPECT_EQ(got[at_point][1], 0.0f);
  EXPECT_EQ(got[at_point][2], 0.0f);
  EXPECT_NEAR(got[at_point][3], 10000.0f, 0.01f);
}

// 8 sampler and light pairs × 6 sample pairs. c.row carries the Sampler enum value. Each result
// must match the reference and have unit length within 1e-5.
TEST_F(ShadingHarness, LightSamplingMatchesTheReference) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  struct Case {
    ref::Sampler which;
    uint32_t light;
  };
  // Light 9 is a disk facing straight down: its frame takes the other reference axis.
  const Case samplers[] = {{ref::Sampler::Directional, 0}, {ref::Sampler::Point, 1},     {ref::Sampler::Spot, 3},
                           {ref::Sampler::AreaRect, 5},    {ref::Sampler::AreaDisk, 6},  {ref::Sampler::AreaDisk, 9},
                           {ref::Sampler::AreaSphere, 7},  {ref::Sampler::Environment, 0}};
  // (0.5, 0.5) is the centre of a rectangle, (0, 0.3) the centre of a disk.
  const std::array<float, 2> xis[] = {{0.1f, 0.2f}, {0.25f, 0.75f}, {0.9f, 0.1f},
                                      {0.6f, 0.4f}, {0.5f, 0.5f},   {0.0f, 0.3f}};
  std::vector<HarnessCase> hcs;
  for (const Case& s : samplers)
    for (auto xi : xis) {
      HarnessCase c;
      c.kind = kSample;
      c.row = static_cast<uint32_t>(s.which);
      c.index = s.light;
      c.a[0] = xi[0], c.a[1] = xi[1];
      hcs.push_back(c);
    }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t k = 0; k < hcs.size(); ++k) {
    // The cases were pushed sampler-major, so dividing k by 6 recovers the sampler.
    const Case& s = samplers[k / std::size(xis)];
    const Vec3f want = ref::sample_light(s.which, ls[s.light], hcs[k].a[0], hcs[k].a[1]);
    const std::string what = "sampler " + std::to_string(hcs[k].row) + " of light " + std::to_string(s.light) +
                             ", sample " + std::to_string(k % std::size(xis));
    expect_close(got[k], {want.x, want.y, want.z, 0}, 3, 1e-4f, 1e-5f, what);
    EXPECT_NEAR(got[k][0] * got[k][0] + got[k][1] * got[k][1] + got[k][2] * got[k][2], 1.0f, 1e-5f)
        << what << ": not a unit vector";
  }
}

// The metadata row reads (count, seed x, seed y, frame). It is zero before any update and follows
// the current slot afterwards.
TEST_F(ShadingHarness, ShadersSeeTheCurrentFrameOfTheLightBuffer) {
  auto metadata = [&] {
    HarnessCase c;
    c.kind = kMetadata;
    return run({c}).at(0);
  };
  EXPECT_EQ(metadata(), (Vec4{0, 0, 0, 0})) << "default bind group: zero-filled slot 0";

  const std::vector<LightGPU> ls = sixteen_lights();
  next_frame(lights_);
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const auto seed1 = r2_sample(1);
  EXPECT_EQ(metadata(), (Vec4{16, seed1[0], seed1[1], 1}));

  // Every record arrives byte for byte in the WGSL layout.
  std::vector<HarnessCase> rows;
  for (uint32_t i = 0; i < ls.size(); ++i)
    for (uint32_t r = 0; r < 5; ++r) {
      HarnessCase c;
      c.kind = kRecordRow;
      c.index = i;
      c.row = r;
      rows.push_back(c);
    }
  const std::vector<Vec4> got = run(rows);
  ASSERT_EQ(got.size(), rows.size());
  for (size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(std::memcmp(&got[k], reinterpret_cast<const char*>(&ls[rows[k].index]) + 16 * rows[k].row, 16), 0)
        << "light " << rows[k].index << " row " << rows[k].row;

  next_frame(lights_);
  // Only three lights go to the next slot, so a count of 3 shows the shader reads the new slot,
  // not the previous 16.
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), std::span(ls).first(3)));
  const auto seed2 = r2_sample(2);
  EXPECT_EQ(metadata(), (Vec4{3, seed2[0], seed2[1], 2}));
}

// ---------------------------------------------------------------- shadows

TEST_F(ShadingHarness, PcfShadowMatchesTheReference) {
  // A grid shared with the harness; the other shadow tests use it as well.
  const ref::DepthGrid grid = shadow_grid();
  // The same projection scaled by 2 (w = 2).
  const ref::Mat4Cols& affine = kShadowMatrix;
  // Doubling all 16 entries also doubles w, so after the divide x/w, y/w and z/w are unchanged.
  // The projected cases must therefore match their reference all the same.
  ref::Mat4Cols projective = affine;
  for (auto& col : projective)
    for (float& v : col) v *= 2.0f;
  struct Case {
    const char* name;
    float tx, ty, depth, softness, bias, normal_bias;
    bool projected;
  };
  // Softness picks the kernel size, as the names say: 0.9 gives one texel, 1.25 gives 3×3 and 2
  // gives 5×5.
  const Case cases[] = {
      {"one texel", 3, 4, 0.5f, 0.9f, 0.01f, 0.2f, false},
      {"3x3", 3, 4, 0.5f, 1.25f, 0.01f, 0.2f, false},
      {"5x5", 3, 4, 0.5f, 2.0f, 0.0f, 0.0f, true},
      {"corner, clamped", 0, 0, 0.5f, 1.25f, 0.01f, 0.2f, false},
      {"edge, 5x5", 7, 5, 0.5f, 2.0f, 0.01f, 0.0f, true},
      {"all nearer", 4, 4, 0.1f, 1.25f, 0.0f, 0.0f, false},
      {"all farther", 4, 4, 0.9f, 2.0f, 0.0f, 0.0f, false},
      {"negative softness", 2, 6, 0.5f, -1.5f, 0.0f, 0.0f, false},
      {"right of the map", 9, 4, 0.5f, 1.25f, 0.0f, 0.0f, false},
      {"beyond the far plane", 3, 4, 1.2f, 1.25f, 0.0f, 0.0f, false},
      // The radius stops at 16: a larger or infinite softness filters like 16.
      {"softness 16", 1, 2, 0.5f, 16.5f, 0.0f, 0.0f, false},
      {"softness 23", 1, 2, 0.5f, 23.0f, 0.0f, 0.0f, false},
      {"softness 1e30", 1, 2, 0.5f, 1e30f, 0.0f, 0.0f, false},
      {"infinite softness", 1, 2, 0.5f, INFINITY, 0.0f, 0.0f, false},
      {"NaN softness", 3, 4, 0.5f, NAN, 0.01f, 0.2f, false},
  };
  const Vec3f normal{0, 0, 1};
  std::vector<HarnessCase> hcs;
  std::vector<Vec3f> world;
  for (const Case& k : cases) {
    const Vec3f p = world_at_texel(k.tx, k.ty, k.depth, k.bias, k.normal_bias);
    world.push_back(p);
    HarnessCase c;
    c.kind = kPcf;
    put(c.a, p), put(c.b, normal);
    put_matrix(c, k.projected ? projective : affine);
    // g carries bias, normal bias and softness in the same order as ref::pcf_shadow's arguments.
    c.g[0] = k.bias, c.g[1] = k.normal_bias, c.g[2] = k.softness;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const float want = ref::pcf_shadow(world[i], normal, k.projected ? projective : affine, grid, k.bias,
                                       k.normal_bias, k.softness);
    EXPECT_NEAR(got[i][0], want, 1e-6f) << k.name;
  }
  // All nearer (depth 0.1) is lit, and all farther (0.9) is fully shadowed. A point right of the
  // map or beyond depth 1 counts as lit. Softness 16.5, 23, 1e30 and infinity all equal the result
  // for softness 16.
  EXPECT_EQ(got[0][0], 0.0f) << "texel (3, 4) is nearer than the point";
  EXPECT_EQ(got[5][0], 1.0f);
  EXPECT_EQ(got[6][0], 0.0f);
  EXPECT_EQ(got[8][0], 1.0f);
  EXPECT_EQ(got[9][0], 1.0f);
  for (size_t i = 11; i <= 13; ++i) EXPECT_EQ(got[i][0], got[10][0]) << cases[i].name;
  EXPECT_EQ(got[14][0], 0.0f) << "a NaN softness samples the one texel";
}

// c.row selects the technique: 0 is a single comparison and 1 is PCF. Techniques 2 and 6 apply no
// shadow and return 1. A hard lookup off the map also returns 1.
TEST_F(ShadingHarness, ShadowVisChoosesHardPcfOrNone) {
  const ref::DepthGrid grid = shadow_grid();
  struct Case {
    const char* name;
    uint32_t tech;
    float tx, ty, softness;
  };
  // Texel (3, 4) is nearer than depth 0.5, texel (3, 0) farther.
  const Case cases[] = {
      {"hard, shadowed", 0, 3, 4, 1.25f}, {"hard, lit", 0, 3, 0, 1.25f},  {"hard, off the map", 0, -2, 4, 1.25f},
      {"pcf 3x3", 1, 3, 4, 1.25f},        {"pcf 5x5", 1, 3, 0, 2.0f},     {"technique 2", 2, 3, 4, 1.25f},
      {"technique 6", 6, 3, 4, 1.25f},
  };
  const Vec3f normal{0, 0, 1};
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    HarnessCase c;
    c.kind = kShadowVis;
    c.row = k.tech;
    put(c.a, world_at_texel(k.tx, k.ty, 0.5f, 0.01f, 0.2f)), put(c.b, normal);
    put_matrix(c, kShadowMatrix);
    c.g[0] = 0.01f, c.g[1] = 0.2f, c.g[2] = k.softness;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  // For PCF only the match with the reference is checked.
  const float expected[] = {0, 1, 1, -1, -1, 1, 1};  // -1: by the reference only
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const float want = ref::shadow_vis(xyz(hcs[i].a), normal, kShadowMatrix, grid,
                                       {k.tech, 0.01f, 0.2f, k.softness});
    EXPECT_NEAR(got[i][0], want, 1e-6f) << k.name;
    if (expected[i] >= 0) {
      EXPECT_EQ(got[i][0], expected[i]) << k.name;
    }
  }
}

// Model 4 is CookTorranceGgx in BrdfModel order. The first nine lights are each shaded at four
// positions, with a shadow factor of 0.7 passed in c.e[0].
TEST_F(ShadingHarness, DirectLightMatchesTheReference) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const ShadingParamsGPU mat{4, 0.2f, 0.5f, 0, 0, 0, 0, 0};
  const Vec3f normal = unit(0.1f, 1, 0.2f), view = unit(0.3f, 1, 0.5f), albedo{0.9f, 0.6f, 0.3f};
  // (1, 2, 3) is at the point lights; (-3, 1, 4) beyond the range of light 2.
  const Vec3f positions[] = {{0, 0, 0}, {1, 2, 3}, {-3, 1, 4}, {0.5f, -2, 0.5f}};
  std::vector<HarnessCase> hcs;
  for (uint32_t i = 0; i < 9; ++i)
    for (Vec3f p : positions) {
      HarnessCase c;
      c.kind = kDirectLight;
      c.index = i;
      c.params = mat;
      put(c.a, p), put(c.b, normal), put(c.h, view), put(c.i, albedo);
      c.e[0] = 0.7f;
      hcs.push_back(c);
    }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t k = 0; k < hcs.size(); ++k) {
    const Vec3f p = xyz(hcs[k].a);
    const Vec3f want = ref::eval_direct_light(ls[hcs[k].index], mat, p, normal, view, albedo, 0.7f);
    expect_close(got[k], {want.x, want.y, want.z, 0}, 3, 1e-3f, 1e-6f,
                 "light " + std::to_string(hcs[k].index) + " at position " + std::to_string(k % std::size(positions)));
  }
  const size_t n = std::size(positions);
  EXPECT_GT(got[0 * n][1], 0.0f) << "the directional light reaches the surface";
  // Light 2 has range 2 at (1, 2, 3). (-3, 1, 4) is √18 ≈ 4.24 away, so it gets nothing. An
  // environment light adds nothing to direct light either.
  EXPECT_EQ(got[1 * n + 1], (Vec4{0, 0, 0, 0})) << "point light at the shaded point";
  EXPECT_EQ(got[2 * n + 2], (Vec4{0, 0, 0, 0})) << "beyond the range";
  EXPECT_EQ(got[4 * n + 0], (Vec4{0, 0, 0, 0})) << "environment light";
}

// Uses directional light 0 with model 6 (DisneyPrincipled). c.row holds the shadow technique and
// c.extra the GI technique. Intensity goes in the w of c.i. g holds bias, normal bias, softness
// and exposure.
TEST_F(ShadingHarness, CalculateLightingMatchesTheReference) {
  next_frame(lights_);
  const std::vector<LightGPU> ls = sixteen_lights();
  ASSERT_TRUE(update_light_buffer(lights_, device(), queue(), ls));
  const ref::IblMaps maps = ibl_maps();
  const ref::DepthGrid grid = shadow_grid();
  const ShadingParamsGPU mat{6, 0.5f, 0.6f, 0.2f, 0.3f, 0, 0, 0};
  const Vec3f normal = unit(0.2f, 1, 0.1f), view = unit(0.1f, 1, 0.4f), albedo{1.3f, 0.5f, 0.25f};
  struct Case {
    const char* name;
    uint32_t shadow_tech, gi_tech;
    float tx, ty;
  };
  const Case cases[] = {
      {"no GI, hard shadow", 0, 0, 3, 4}, {"no GI, lit", 0, 0, 3, 0},     {"IBL, pcf", 1, 1, 3, 4},
      {"IBL, no shadows", 2, 1, 3, 4},    {"IBL, hard, lit", 0, 1, 3, 0},
  };
  const float intensity = 0.8f, exposure = 1.5f, bias = 0.01f;
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    HarnessCase c;
    c.kind = kLighting;
    c.index = 0;  // directional
    c.row = k.shadow_tech;
    c.extra = k.gi_tech;
    c.params = mat;
    put(c.a, world_at_texel(k.tx, k.ty, 0.5f, bias, 0.0f)), put(c.b, normal), put(c.h, view);
    put(c.i, albedo, intensity);
    put_matrix(c, kShadowMatrix);
    c.g[0] = bias, c.g[1] = 0.0f, c.g[2] = 1.25f, c.g[3] = exposure;
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    // env keeps references to maps and grid, which outlive it as locals of this test.
    const ref::Environment env{maps, grid, k.gi_tech, intensity, exposure};
    const Vec3f want = ref::calculate_lighting(env, xyz(hcs[i].a), normal, view, albedo, ls[0],
                                               mat, {k.shadow_tech, bias, 0.0f, 1.25f}, kShadowMatrix);
    expect_close(got[i], {want.x, want.y, want.z, 0}, 3, 2e-3f, 2e-3f, k.name);
  }
  // Fully shadowed with no GI gives exactly zero, so no ambient term is added without IBL.
  EXPECT_EQ(got[0], (Vec4{0, 0, 0, 0})) << "shadowed, no GI: nothing";
  EXPECT_GT(got[1][0], 0.0f);
}

// ---------------------------------------------------------------- image-based lighting

TEST_F(ShadingHarness, EvalIblMatchesTheReference) {
  // The maps have uniform cube faces. The asserts below keep the normal and the reflection away
  // from face edges (ratio under 0.7), so face selection is unambiguous.
  const ref::IblMaps maps = ibl_maps();
  struct Case {
    const char* name;
    Vec3f n, v;
    float metallic, roughness;
  };
  const Case cases[] = {
      {"mirror, level 0", {0, 0, 1}, unit(0.3f, 0.2f, 1), 0.0f, 0.0f},
      {"last level", {0, 0, 1}, unit(0.3f, 0.2f, 1), 0.0f, 1.0f},
      {"between levels", unit(0.2f, 1, 0.1f), unit(0.1f, 1, 0.4f), 0.4f, 0.5f},
      {"between levels, metal", unit(-1, 0.3f, 0.2f), unit(-1, 0.2f, 0.3f), 1.0f, 0.8f},
      {"roughness above 1", unit(0.1f, -1, 0.2f), unit(0.3f, -1, -0.2f), 0.2f, 1.5f},
      {"negative roughness", unit(0.1f, 0.2f, -1), unit(-0.3f, 0.1f, -1), 0.0f, -0.5f},
      {"grazing view", {1, 0, 0}, unit(0.05f, 0.3f, 1), 0.0f, 0.3f},
  };
  const Vec3f base{0.75f, 0.5f, 0.25f};
  std::vector<HarnessCase> hcs;
  for (const Case& k : cases) {
    // r = 2(n·v)n − v, the view direction mirrored about the normal.
    const Vec3f r = k.v * -1.0f + k.n * (2.0f * dot(k.n, k.v));
    ASSERT_LT(ref::cube_edge_ratio(k.n), 0.7f) << k.name << ": normal too near a cube edge";
    ASSERT_LT(ref::cube_edge_ratio(r), 0.7f) << k.name << ": reflection too near a cube edge";
    HarnessCase c;
    c.kind = kIbl;
    put(c.a, k.n), put(c.b, k.v), put(c.c, base);
    c.d[0] = k.metallic, c.d[1] = k.roughness;
    // f0 = 0.04 + (base − 0.04) × clamp(metallic). For metallic 0.4, red is 0.04 + 0.71 × 0.4 =
    // 0.324. Roughness is passed unclamped, so the 1.5 and −0.5 cases test eval_ibl's own
    // handling.
    put(c.e, Vec3f{0.04f, 0.04f, 0.04f} + (base - Vec3f{0.04f, 0.04f, 0.04f}) * std::clamp(k.metallic, 0.0f, 1.0f));
    hcs.push_back(c);
  }
  const std::vector<Vec4> got = run(hcs);
  ASSERT_EQ(got.size(), hcs.size());
  for (size_t i = 0; i < hcs.size(); ++i) {
    const Case& k = cases[i];
    const Vec3f want = ref::eval_ibl(maps, k.n, k.v, base, k.metallic, k.roughness, xyz(hcs[i].e));
    expect_close(got[i], {want.x, want.y, want.z, 0}, 3, 2e-3f, 2e-3f, k.name);
  }
}

}  // namespace
