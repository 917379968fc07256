/*
 * Checks the GI baseline split and composite compute passes on known texel rows in a headless
 * viewer, then how a viewer builds, resizes and feeds those passes. Inputs are uploaded as one-row
 * textures by upload_row. The passes are recorded into a command encoder and submitted under an
 * ErrorScope. read_row then brings the half-float targets back as floats, and each texel is
 * compared with values worked out from the same rounded inputs. The later tests cover pipeline
 * reuse through the cache, first-use creation of the pass, target sizes and usages, and how the
 * parameter block and source views follow the effects manager.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/gpu_context.hpp"
#include "core/readback.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "viewer/gi/baseline.hpp"
#include "viewer/gi/gi_pass.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "headless_viewer.hpp"
#include "viewer_probe.hpp"

namespace mervane::viewer {
namespace {

using Rgba = std::array<float, 4>;

// A row of texels uploaded once, bound as an unfilterable float texture.
gpu::Texture upload_row(const Viewer& v, WGPUTextureFormat format, const std::vector<Rgba>& texels) {
  // The width is the texel count and the height is left at its default. RGBA8 inputs are clamped
  // to 0..1 and rounded to a byte; any other format gets each float's 4 raw bytes, so only 32-bit
  // float formats fit that branch. The whole row is one pitch, e.g. 4 RGBA8 texels = 16 bytes.
  const uint32_t n = static_cast<uint32_t>(texels.size());
  auto t = gpu::create_texture(v.device.get(), {.label = "test.gi.input", .width = n, .format = format,
                                                .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst})
               .value();
  std::vector<uint8_t> bytes;
  for (const Rgba& c : texels)
    for (float f : c) {
      if (format == WGPUTextureFormat_RGBA8Unorm) {
        bytes.push_back(static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)));
      } else {
        const auto* p = reinterpret_cast<const uint8_t*>(&f);
        bytes.insert(bytes.end(), p, p + 4);
      }
    }
  EXPECT_TRUE(gpu::write_texture_2d(v.device.get(), v.queue.get(), t.get(), bytes.data(), bytes.size(),
                                    static_cast<uint32_t>(bytes.size()), n, 1));
  return t;
}

gpu::TextureView view_of(const gpu::Texture& t) { return gpu::create_view(t.get(), "test.gi.input.view").value(); }

std::vector<float> read_row(const Viewer& v, const gpu::Texture& t, uint32_t n) {
  // On failure the row comes back as n * 4 values of -1, so the comparisons that follow fail
  // instead of reading out of range.
  auto px = read_hdr_texture(v.device.get(), v.queue.get(), t.get(), n, 1);
  EXPECT_TRUE(px) << (px ? "" : px.error());
  return px ? *px : std::vector<float>(n * 4, -1.0f);
}

void expect_rgba(const std::vector<float>& px, uint32_t i, const Rgba& want, float tol, const char* what) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[i * 4 + c], want[c], tol) << what << " texel " << i << " channel " << c;
}

TEST(GiBaseline, CopyKeepsTheLitTexelAndTheSplitDividesItByMetallic) {
  auto v = test::headless_viewer();
  // The size is set before create_gi_baseline_resources: 4 x 1 here, one texel per case.
  v->surface_config.width = 4;
  v->surface_config.height = 1;
  ASSERT_TRUE(create_gi_baseline_resources(*v));
  // Lit colour with its alpha, and metallic in the material's alpha.
  struct Case {
    Rgba lit;
    float metallic;
  } cases[4] = {{{1.0f, 0.5f, 0.0f, 0.2f}, 0.0f},
                {{1.0f, 0.5f, 0.0f, 0.6f}, 1.0f},
                {{0.2f, 0.8f, 0.4f, 1.0f}, 0.5f},
                {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}};
  std::vector<Rgba> lit, material, normal;
  for (const Case& c : cases) {
    lit.push_back(c.lit);
    material.push_back({0.3f, 0.3f, 0.3f, c.metallic});
    normal.push_back({0.5f, 0.5f, 1.0f, 0.25f});
  }
  auto lit_t = upload_row(*v, WGPUTextureFormat_RGBA8Unorm, lit);
  auto mat_t = upload_row(*v, WGPUTextureFormat_RGBA8Unorm, material);
  auto nrm_t = upload_row(*v, WGPUTextureFormat_RGBA32Float, normal);
  auto lit_v = view_of(lit_t), mat_v = view_of(mat_t), nrm_v = view_of(nrm_t);

  gpu::ErrorScope scope(v->device.get());
  auto encoder = gpu::create_command_encoder(v->device.get(), "test.gi.split").value();
  ASSERT_TRUE(record_gi_copy_and_split(v->device.get(), encoder.get(), v->gi_baseline,
                                       {lit_v.get(), nrm_v.get(), mat_v.get()}, 4, 1));
  ASSERT_TRUE(gpu::submit(v->device.get(), v->queue.get(), std::move(encoder)));
  ASSERT_FALSE(scope.finish());

  const auto base = read_row(*v, v->gi_baseline.baseline.texture, 4);
  const auto diff = read_row(*v, v->gi_baseline.diffuse.texture, 4);
  const auto spec = read_row(*v, v->gi_baseline.spec.texture, 4);
  const float tol = 2e-3f;  // 8-bit input, half-float output
  for (uint32_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    // Expectations use the values as the 8-bit upload stores them: metallic 0.5 becomes
    // round(127.5) / 255 = 128 / 255 = 0.50196.
    const float m = std::round(c.metallic * 255.0f) / 255.0f;
    Rgba l{};
    for (int k = 0; k < 4; ++k) l[k] = std::round(c.lit[k] * 255.0f) / 255.0f;
    expect_rgba(base, i, l, tol, "baseline");
    // The split sends lit * metallic * 0.3 to spec and the rest to diffuse, both with alpha 1, so
    // the two add back up to the lit colour. For case 3, red 0.2 gives spec 0.2 * 0.502 * 0.3 =
    // 0.0301 and diffuse 0.1699. The baseline keeps the lit alpha.
    expect_rgba(spec, i, {l[0] * m * 0.3f, l[1] * m * 0.3f, l[2] * m * 0.3f, 1.0f}, tol, "spec");
    expect_rgba(diff, i, {l[0] * (1 - m * 0.3f), l[1] * (1 - m * 0.3f), l[2] * (1 - m * 0.3f), 1.0f}, tol, "diff");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(diff[i * 4 + k] + spec[i * 4 + k], l[k], tol) << "sum, texel " << i;
  }
}

// One composite texel: inputs, the parameter block and the expected output.
struct CompositeCase {
  const char* name;
  // The inputs follow the order in which GiCompositeViews takes them, so the test loop can upload
  // them in sequence.
  Rgba baseline, diffuse, spec, ao, ssgi, ssr, normal, material;
  GiCompositeParams params;
  Rgba want;
};

// Sets the three toggles and the energy cap, defaulting to 1.05, and leaves the weights at their
// defaults.
GiCompositeParams toggles(uint32_t ao, uint32_t ssgi, uint32_t ssr, float cap = 1.05f) {
  GiCompositeParams p;
  p.ao_enable = ao;
  p.ssgi_enable = ssgi;
  p.ssr_enable = ssr;
  p.energy_cap = cap;
  return p;
}

GiCompositeParams weighted(GiCompositeParams p, float ao, float ssgi, float ssr) {
  p.ao_weight = ao;
  p.ssgi_weight = ssgi;
  p.ssr_weight = ssr;
  return p;
}

TEST(GiComposite, ArithmeticOnKnownInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rgba zero{0, 0, 0, 0}, base{0.5f, 0.3f, 0.2f, 0.5f}, d{0.4f, 0.2f, 0.1f, 1}, s{0.1f, 0.1f, 0.1f, 1};
  const Rgba half_ao{0.5f, 0, 0, 1}, grey_half{0.5f, 0.5f, 0.5f, 1}, rough0{0, 0, 1, 0}, white_metal{1, 1, 1, 1};
  const Rgba dielectric{1, 1, 1, 0}, red_hit{1, 0, 0, 1}, red_miss{1, 0, 0, 0}, white_hit{1, 1, 1, 1};
  // Worked cases. AO scales diffuse by the AO texel's red 0.5: (0.4, 0.2, 0.1) * 0.5 + 0.1 = (0.3,
  // 0.2, 0.15). A cap of 0.25 acts as 1, so the budget is 1 * 0.5 - 0.5 = 0 and no indirect light
  // is added. After AO the budget is 1.05 * 0.5 - 0.25 = 0.275, room for all 0.1. SSR blends k *
  // hit + (1 - k) * spec, so red is 0.98 + 0.02 * 0.1 = 0.982 and green is 0.02 * 0.1 = 0.002.
  const CompositeCase cases[] = {
      // Toggles off: diffuse plus specular baseline, the baseline's alpha.
      {"all off", base, d, s, half_ao, white_hit, red_hit, rough0, white_metal, toggles(0, 0, 0), {0.5f, 0.3f, 0.2f, 0.5f}},
      {"ao darkens diffuse only", base, d, s, half_ao, zero, zero, rough0, dielectric, toggles(1, 0, 0), {0.3f, 0.2f, 0.15f, 0.5f}},
      {"ao weight above 1 acts as 1", base, d, s, half_ao, zero, zero, rough0, dielectric,
       weighted(toggles(1, 0, 0), 7.0f, 1, 1), {0.3f, 0.2f, 0.15f, 0.5f}},
      {"ao weight below 0 acts as 0", base, d, s, half_ao, zero, zero, rough0, dielectric,
       weighted(toggles(1, 0, 0), -3.0f, 1, 1), {0.5f, 0.3f, 0.2f, 0.5f}},
      {"ssgi on a black baseline adds nothing", base, zero, zero, zero, white_hit, zero, rough0, dielectric,
       toggles(0, 1, 0), {0, 0, 0, 0.5f}},
      // budget = 1.05 * 0.5 - 0.5 = 0.025 of luminance, the indirect light has 0.1: scaled by 0.25.
      {"ssgi held under the energy cap", base, grey_half, zero, zero, {0.1f, 0.1f, 0.1f, 1}, zero, rough0, dielectric,
       toggles(0, 1, 0), {0.525f, 0.525f, 0.525f, 0.5f}},
      {"energy cap below 1 acts as 1", base, grey_half, zero, zero, {0.1f, 0.1f, 0.1f, 1}, zero, rough0, dielectric,
       toggles(0, 1, 0, 0.25f), {0.5f, 0.5f, 0.5f, 0.5f}},
      // AO removed 0.25 of luminance, so the indirect light fits under the cap whole.
      {"ssgi refills what ao took", base, grey_half, zero, half_ao, {0.1f, 0.1f, 0.1f, 1}, zero, rough0, dielectric,
       toggles(1, 1, 0), {0.35f, 0.35f, 0.35f, 0.5f}},
      // Metallic white: F0 clamps to 0.98; roughness 0 keeps it.
      {"ssr replaces the specular part", base, zero, s, zero, zero, red_hit, rough0, white_metal, toggles(0, 0, 1),
       {0.982f, 0.002f, 0.002f, 0.5f}},
      {"ssr without a hit leaves the specular part", base, zero, s, zero, zero, red_miss, rough0, white_metal,
       toggles(0, 0, 1), {0.1f, 0.1f, 0.1f, 0.5f}},
      // Dielectric F0 0.04, roughness 0.5: k = 0.04 * 0.25.
      {"ssr fresnel and roughness", base, zero, zero, zero, zero, white_hit, {0, 0, 1, 0.5f}, {0.2f, 0.2f, 0.2f, 0},
       toggles(0, 0, 1), {0.01f, 0.01f, 0.01f, 0.5f}},
      {"ssr weight 0 keeps the specular part", base, zero, s, zero, zero, red_hit, rough0, white_metal,
       weighted(toggles(0, 0, 1), 1, 1, 0.0f), {0.1f, 0.1f, 0.1f, 0.5f}},
      {"negative light clamps to 0", base, {-1, 0.2f, 0.1f, 1}, zero, zero, zero, zero, rough0, dielectric,
       toggles(0, 0, 0), {0, 0.2f, 0.1f, 0.5f}},
      {"NaN gives black", base, {nan, 0.2f, 0.1f, 1}, zero, zero, zero, zero, rough0, dielectric, toggles(0, 0, 0),
       {0, 0, 0, 0.5f}},
      {"beyond 1e9 gives black", base, {0.1f, 2e9f, 0.1f, 1}, zero, zero, zero, zero, rough0, dielectric,
       toggles(0, 0, 0), {0, 0, 0, 0.5f}},
  };

  // The pipelines are built for a 1 x 1 target, matching the single texel each case uploads.
  auto v = test::headless_viewer();
  auto pass = create_gi_composite_pipelines(v->device.get(), *v->cache, 1, 1);
  ASSERT_TRUE(pass) << pass.error().message;
  for (const CompositeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<gpu::Texture> inputs;
    // Uploaded in GiCompositeViews order (baseline, diffuse, spec, ao, ssgi, ssr, normal,
    // material), with the output and debug views after them.
    for (const Rgba* in : {&c.baseline, &c.diffuse, &c.spec, &c.ao, &c.ssgi, &c.ssr, &c.normal, &c.material})
      inputs.push_back(upload_row(*v, WGPUTextureFormat_RGBA32Float, {*in}));
    std::vector<gpu::TextureView> views;
    for (const auto& t : inputs) views.push_back(view_of(t));
    // Only the output needs CopySrc, since it alone is read back; the debug target is written but
    // not read in this test.
    auto out = gpu::create_texture(v->device.get(), {.label = "test.gi.output", .format = WGPUTextureFormat_RGBA16Float,
                                                     .usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc})
                   .value();
    auto debug = gpu::create_texture(v->device.get(), {.label = "test.gi.debug", .format = WGPUTextureFormat_RGBA16Float,
                                                       .usage = WGPUTextureUsage_StorageBinding})
                     .value();
    auto out_v = view_of(out), debug_v = view_of(debug);
    const GiCompositeViews gv{views[0].get(), views[1].get(), views[2].get(), views[3].get(), views[4].get(),
                              views[5].get(), views[6].get(), views[7].get(), out_v.get(), debug_v.get()};
    gpu::ErrorScope scope(v->device.get());
    auto encoder = gpu::create_command_encoder(v->device.get(), "test.gi.composite").value();
    ASSERT_TRUE(record_gi_composite_passes(v->device.get(), v->queue.get(), encoder.get(), *pass, gv, c.params, nullptr));
    ASSERT_TRUE(gpu::submit(v->device.get(), v->queue.get(), std::move(encoder)));
    // Each case has its own error scope, so a validation error is tied to the case named by
    // SCOPED_TRACE.
    ASSERT_FALSE(scope.finish());
    expect_rgba(read_row(*v, out, 1), 0, c.want, 2e-3f, c.name);
  }
}

TEST(GiComposite, DebugPacksTheThreeContributions) {
  auto v = test::headless_viewer();
  auto pass = create_gi_composite_pipelines(v->device.get(), *v->cache, 3, 1);
  ASSERT_TRUE(pass) << pass.error().message;
  // AO beyond 1 clamps; SSGI luminance 8 clamps to 4; SSR luminance 1 at hit alpha 0.5.
  auto ao = upload_row(*v, WGPUTextureFormat_RGBA32Float, {{2, 0, 0, 1}, {0.25f, 0, 0, 1}, {-1, 0, 0, 1}});
  auto ssgi = upload_row(*v, WGPUTextureFormat_RGBA32Float, {{8, 8, 8, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}});
  auto ssr = upload_row(*v, WGPUTextureFormat_RGBA32Float, {{1, 1, 1, 0.5f}, {2, 2, 2, 1}, {4, 4, 4, 0}});
  auto fill = upload_row(*v, WGPUTextureFormat_RGBA32Float, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  // The roles are the reverse of the previous test: here the debug target is read back and has
  // CopySrc, and the output does not.
  auto out = gpu::create_texture(v->device.get(), {.label = "test.gi.output", .width = 3,
                                                   .format = WGPUTextureFormat_RGBA16Float,
                                                   .usage = WGPUTextureUsage_StorageBinding})
                 .value();
  auto debug = gpu::create_texture(v->device.get(), {.label = "test.gi.debug", .width = 3,
                                                     .format = WGPUTextureFormat_RGBA16Float,
                                                     .usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc})
                   .value();
  auto ao_v = view_of(ao), ssgi_v = view_of(ssgi), ssr_v = view_of(ssr), fill_v = view_of(fill);
  auto out_v = view_of(out), debug_v = view_of(debug);
  // One zero row feeds every input except the three contributions.
  const GiCompositeViews gv{fill_v.get(), fill_v.get(), fill_v.get(), ao_v.get(), ssgi_v.get(),
                            ssr_v.get(),  fill_v.get(), fill_v.get(), out_v.get(), debug_v.get()};
  auto encoder = gpu::create_command_encoder(v->device.get(), "test.gi.debug").value();
  ASSERT_TRUE(record_gi_composite_passes(v->device.get(), v->queue.get(), encoder.get(), *pass, gv, {}, nullptr));
  ASSERT_TRUE(gpu::submit(v->device.get(), v->queue.get(), std::move(encoder)));
  const auto px = read_row(*v, debug, 3);
  // Red is AO clamped to 0..1 (2 to 1, 0.25, -1 to 0). Green is SSGI luminance capped at 4,
  // divided by 4 (8 to 1, 1 to 0.25). Blue is SSR luminance times hit alpha, divided by 4 (1 * 0.5
  // / 4 = 0.125, 2 * 1 / 4 = 0.5, alpha 0 to 0). Alpha is 1.
  expect_rgba(px, 0, {1, 1, 0.125f, 1}, 1e-3f, "debug");
  expect_rgba(px, 1, {0.25f, 0.25f, 0.5f, 1}, 1e-3f, "debug");
  expect_rgba(px, 2, {0, 0, 0, 1}, 1e-3f, "debug");
}

TEST(GiPass, LabelsEntriesAndInitialBlock) {
  auto v = test::headless_viewer();
  auto pass = create_gi_composite_pipelines(v->device.get(), *v->cache, 30, 17);
  ASSERT_TRUE(pass) << pass.error().message;
  // The pass keeps the requested size, starts with no composite time, has all three toggles on and
  // uses the 1.05 energy cap.
  EXPECT_EQ(pass->width, 30u);
  EXPECT_EQ(pass->height, 17u);
  EXPECT_EQ(pass->composite_time_ms, 0.0f);
  const GiCompositeParams p = pass->params;
  EXPECT_EQ(p.ao_enable + p.ssgi_enable + p.ssr_enable, 3u);
  EXPECT_EQ(p.energy_cap, 1.05f);
  // The named pipelines come from the cache: a second build reuses them.
  auto again = create_gi_composite_pipelines(v->device.get(), *v->cache, 8, 8);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->composite_pipeline.get(), pass->composite_pipeline.get());
  EXPECT_EQ(again->debug_pipeline.get(), pass->debug_pipeline.get());
  // Each build still gets its own parameter buffer, even though the pipelines are shared.
  EXPECT_NE(again->params_buffer.get(), pass->params_buffer.get());
}

TEST(GiPass, DispatchOnASmallTargetWithNoDeviceError) {
  auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 40, 24);
  Viewer& v = *probe.viewer;
  ASSERT_TRUE(v.effects);
  EXPECT_FALSE(v.gi_pass);  // built on first use
  ASSERT_TRUE(ensure_gi_pass(v));
  ASSERT_TRUE(v.gi_pass);
  EXPECT_EQ(v.gi_pass->width, 40u);

  // Records the baseline passes, then the composite and debug, into one encoder and submits it
  // inside one error scope, failing on any captured error.
  auto run = [&v] {
    gpu::ErrorScope scope(v.device.get());
    auto encoder = gpu::create_command_encoder(v.device.get(), "test.gi.run").value();
    EXPECT_TRUE(record_gi_baseline_passes(v, encoder.get()));
    EXPECT_TRUE(record_gi_composite_and_debug(v, encoder.get(), nullptr));
    EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(encoder)));
    const auto error = scope.finish();
    EXPECT_FALSE(error) << error->message;
  };
  run();
  // After the first run, only a non-negative composite time is required.
  EXPECT_GE(v.gi_pass->composite_time_ms, 0.0f);

  // A resize brings the targets and the pass to the new size; the effect
  // renderers' outputs are bound in place of the fallbacks.
  for (auto e : {screen_space::ScreenSpaceEffect::SSAO, screen_space::ScreenSpaceEffect::SSGI,
                 screen_space::ScreenSpaceEffect::SSR})
    ASSERT_TRUE(screen_space::enable_effect(*v.effects, *v.cache, e));
  // The renderers are enabled before the resize, so the resized pass binds their outputs.
  resize_viewer_targets(v, 21, 13);
  ASSERT_TRUE(v.gi_pass);
  EXPECT_EQ(v.gi_pass->width, 21u);
  EXPECT_EQ(v.gi_pass->height, 13u);
  EXPECT_EQ(wgpuTextureGetWidth(v.gi_baseline.spec.texture.get()), 21u);
  EXPECT_EQ(wgpuTextureGetHeight(v.gi_baseline.debug.texture.get()), 13u);
  run();
  // 21 * 13 texels * 4 channels = 1092 floats, and each must be finite.
  auto out = read_hdr_texture(v.device.get(), v.queue.get(), v.gi_baseline.output.texture.get(), 21, 13);
  ASSERT_TRUE(out);
  for (float f : *out) ASSERT_TRUE(std::isfinite(f));
}

TEST(GiBaseline, TargetsAtConstructionAndTheGiCompositeView) {
  auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 24, 16);
  Viewer& v = *probe.viewer;
  struct Case {
    const GiTarget* target;
    bool copy_source;
  } cases[] = {{&v.gi_baseline.baseline, true}, {&v.gi_baseline.diffuse, true}, {&v.gi_baseline.spec, true},
               {&v.gi_baseline.output, true},   {&v.gi_baseline.debug, false}};
  // Every target matches the probe's 24 x 16 at RGBA16Float with storage and sampling usage; only
  // debug lacks CopySrc.
  for (const Case& c : cases) {
    WGPUTexture t = c.target->texture.get();
    ASSERT_TRUE(t);
    EXPECT_EQ(wgpuTextureGetWidth(t), 24u);
    EXPECT_EQ(wgpuTextureGetHeight(t), 16u);
    EXPECT_EQ(wgpuTextureGetFormat(t), WGPUTextureFormat_RGBA16Float);
    const WGPUTextureUsage usage = wgpuTextureGetUsage(t);
    EXPECT_TRUE(usage & WGPUTextureUsage_StorageBinding);
    EXPECT_TRUE(usage & WGPUTextureUsage_TextureBinding);
    EXPECT_EQ((usage & WGPUTextureUsage_CopySrc) != 0, c.copy_source);
  }
  // The composite's gi view in Composite mode shows the GI debug target.
  v.viz_mode = 3;
  v.gi_viz_mode = 1;
  EXPECT_EQ(composite_source(v, false), v.gi_baseline.debug.view.get());
}

TEST(GiPass, ParamsFollowTheEnabledListAndTheWeights) {
  Viewer v;
  // A default Viewer has no effects manager, so AO reads as disabled.
  EXPECT_EQ(gi_composite_params(v).ao_enable, 0u);  // no effects manager
  auto probe = testing_probe::probe_viewer(WGPUTextureFormat_RGBA8Unorm, 16, 16);
  Viewer& p = *probe.viewer;
  using screen_space::ScreenSpaceEffect;
  // SSR is listed but ssr_enabled is false, so ssr_enable stays 0 until the flag is set. SSGI is
  // not listed, so its toggle is 0, yet its weight still passes through.
  p.effects->enabled = {ScreenSpaceEffect::SSR, ScreenSpaceEffect::SSAO};
  p.gi_ssgi_weight = 3.0f;  // stored unclamped; the program clamps
  p.ssr_enabled = false;
  GiCompositeParams g = gi_composite_params(p);
  EXPECT_EQ(g.ao_enable, 1u);
  EXPECT_EQ(g.ssgi_enable, 0u);
  EXPECT_EQ(g.ssr_enable, 0u);
  EXPECT_EQ(g.ssgi_weight, 3.0f);
  p.ssr_enabled = true;
  EXPECT_EQ(gi_composite_params(p).ssr_enable, 1u);
  // Without effect renderers the sources fall back to material and lit output.
  GiCompositeViews views = gi_composite_views(p);
  const WGPUTextureView material = p.effects->gbuffer.material_view.get();
  EXPECT_EQ(views.ao, material);
  EXPECT_EQ(views.ssgi, material);
  EXPECT_EQ(views.ssr, p.lit_output_view.get());
  // Existence counts, not the enabled list.
  for (auto e : {ScreenSpaceEffect::SSAO, ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSR})
    ASSERT_TRUE(screen_space::enable_effect(*p.effects, *p.cache, e));
  // The renderers exist but the enabled list is now empty, and the views must still come from the
  // renderers' outputs.
  p.effects->enabled.clear();
  views = gi_composite_views(p);
  EXPECT_EQ(views.ao, p.effects->ssao->targets.resolved.view.get());
  // SSGI's source depends on half_res: the upscaled target at half resolution, otherwise the
  // filtered one.
  EXPECT_EQ(views.ssgi, p.effects->ssgi->half_res ? p.effects->ssgi->upscaled.view.get()
                                                  : p.effects->ssgi->filtered.view.get());
  EXPECT_EQ(views.ssr, p.effects->ssr->final_ssr.view.get());
}

}  // namespace
}  // namespace mervane::viewer
