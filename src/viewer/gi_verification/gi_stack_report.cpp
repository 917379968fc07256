/*
 * Gathers the GI stack's toggles, weights and timings from the viewer and writes them to the p5
 * meta file with per-pass budgets and an overall status. It also measures component isolation.
 * Under a GiModeGuard it runs four effect states (none, AO, AO plus SSGI, all), and after each it
 * reads the GI output and splits it into diffuse and specular through scratch targets. Each state
 * is then compared with the one before it. An effect's change should show in its own component,
 * and any change in the other component is reported as unintended. The guard's restore finishes
 * before anything is written.
 */
#include "viewer/gi_verification/gi_stack_report.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/gpu_timing.hpp"
#include "gi_verification/meta.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "viewer/gi/baseline.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/effects.hpp"

namespace mervane::viewer {

namespace ss = screen_space;
using p5::meta_number;
using p5::Rgb;

GiStackValues collect_gi_stack_values(const Viewer& v) {
  GiStackValues out;
  const GiModeState mode = record_gi_mode(v);
  out.ao_enable = mode.ao;
  out.ssgi_enable = mode.ssgi;
  // SSR counts as enabled only when it is listed and the viewer's switch is on as well.
  out.ssr_enable = mode.ssr && v.ssr_enabled;
  out.weights = {v.gi_ao_weight, v.gi_ssgi_weight, v.gi_ssr_weight};
  if (v.effects) {
    const ss::ScreenSpaceEffectsManager& fx = *v.effects;
    if (fx.ssao) {
      out.ao_blur_ms = fx.ssao->blur_ms;
      out.ao_temporal_ms = fx.ssao->temporal_ms;
      // AO time is kernel, blur and temporal together. SSGI sums its four timings and SSR its
      // three, as they stand after the last run.
      out.ao_ms = fx.ssao->kernel_ms + fx.ssao->blur_ms + fx.ssao->temporal_ms;
    }
    if (fx.ssgi) out.ssgi_ms = fx.ssgi->timings[0] + fx.ssgi->timings[1] + fx.ssgi->timings[2] + fx.ssgi->timings[3];
    if (fx.ssr) out.ssr_ms = fx.ssr->timings[0] + fx.ssr->timings[1] + fx.ssr->timings[2];
    out.hzb_ms = fx.hzb_build_ms;
  }
  if (v.gi_pass) out.composite_ms = v.gi_pass->composite_time_ms;
  out.gpu_ms = v.gi_gpu_timings;
  if (const GpuTimingManager* t = v.gpu_timing.get()) {
    out.timestamps = t->timestamps_enabled();
    out.timing_supported = t->timestamps_enabled() || t->pipeline_stats_enabled();
  }
  return out;
}

std::pair<Json, std::string> build_gi_composition_section(const GiStackValues& in) {
  // A positive GPU time wins, otherwise the CPU figure is used. For example, gpu_ms[2] = 0 with
  // ssgi_ms = 2.5 measures 2.5 against the 2.8 budget.
  auto gpu_or = [&](size_t i, float cpu) { return in.gpu_ms[i] > 0.0f ? in.gpu_ms[i] : cpu; };
  const struct {
    const char* name;
    float budget;
    float measured;
  } rows[5] = {{"hzb", 0.5f, gpu_or(0, in.hzb_ms)},
               {"ssao", 1.6f, gpu_or(1, in.ao_ms)},
               {"ssgi", 2.8f, gpu_or(2, in.ssgi_ms)},
               {"ssr", 2.2f, gpu_or(3, in.ssr_ms)},
               {"bilateral_temporal_composite", 1.2f, in.ao_blur_ms + in.ao_temporal_ms + gpu_or(4, in.composite_ms)}};
  Json budgets = Json::object();
  bool all_within = true;
  for (const auto& r : rows) {
    const bool within = r.budget >= r.measured;  // NaN fails
    all_within = all_within && within;
    budgets[r.name] = {{"budget_ms", meta_number(r.budget)},
                       {"measured_ms", meta_number(r.measured)},
                       {"delta_ms", meta_number(r.measured - r.budget)},
                       {"within_budget", within}};
  }
  Json section = {
      {"order", {"baseline", "ao", "ssgi", "ssr"}},
      {"weights", {{"ao_weight", meta_number(in.weights[0])},
                   {"ssgi_weight", meta_number(in.weights[1])},
                   {"ssr_weight", meta_number(in.weights[2])}}},
      {"toggles", {{"ao_enable", in.ao_enable}, {"ssgi_enable", in.ssgi_enable}, {"ssr_enable", in.ssr_enable}}},
      {"timings_ms", {{"ao", meta_number(in.ao_ms)},
                      {"ssgi", meta_number(in.ssgi_ms)},
                      {"ssr", meta_number(in.ssr_ms)},
                      {"composite", meta_number(in.composite_ms)},
                      {"hzb", meta_number(in.hzb_ms)}}},
      {"gpu_ms", {{"hzb", meta_number(in.gpu_ms[0])},
                  {"ssao", meta_number(in.gpu_ms[1])},
                  {"ssgi", meta_number(in.gpu_ms[2])},
                  {"ssr", meta_number(in.gpu_ms[3])},
                  {"composite", meta_number(in.gpu_ms[4])}}},
      {"gpu_timing", {{"supported", in.timing_supported}}},
      {"perf_budgets", std::move(budgets)}};
  // Without timestamps the status is UNMEASURED, whatever the budgets say. Otherwise it is OK only
  // when every row is within budget.
  std::string status = !in.timestamps ? "UNMEASURED" : all_within ? "OK" : "REGRESSION";
  return {std::move(section), std::move(status)};
}

ChainResult<void> write_gi_stack_report(Viewer& v) {
  // Only the gi_composition and p56_status keys are replaced. The rest of the meta root is left to
  // update_p5_meta.
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  auto [section, status] = build_gi_composition_section(collect_gi_stack_values(v));
  return p5::update_p5_meta([&](Json& root) {
    root["gi_composition"] = section;
    root["p56_status"] = status;
  });
}

namespace {

float luminance(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// Largest |a - b| over every pixel and channel; NaN differences skipped.
float max_abs_delta(std::span<const Rgb> a, std::span<const Rgb> b, uint64_t n) {
  float best = 0.0f;
  for (uint64_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const float d = std::fabs(a[i][c] - b[i][c]);
      if (!std::isnan(d)) best = std::max(best, d);
    }
  return best;
}

}  // namespace

Json measure_gi_component_isolation(const GiIsolationImages& im) {
  const uint64_t n = im.pixels;
  uint64_t counted = 0, violations = 0;
  float max_ratio = 0.0f;
  for (uint64_t i = 0; i < n; ++i) {
    const float y0 = luminance(im.baseline[i]);
    // The negated test also skips NaN luminance. Pixels skipped here, or with a non-finite ratio,
    // count neither as counted nor as violations.
    if (!(y0 > 1e-6f)) continue;
    const float ratio = luminance(im.full[i]) / std::max(y0, 1e-6f);
    if (!std::isfinite(ratio)) continue;
    ++counted;
    max_ratio = std::max(max_ratio, ratio);
    // For example, a baseline luminance of 0.2 and a full luminance of 0.22 give a ratio of 1.1,
    // which is a violation.
    if (ratio > 1.0501f) ++violations;
  }
  const float fraction = counted ? static_cast<float>(violations) / static_cast<float>(counted) : 0.0f;
  // Each effect against the state before it: AO against the baseline, SSGI
  // against AO, SSR against AO and SSGI.
  const float ao_diffuse = max_abs_delta(im.ao_diffuse, im.diffuse, n);
  const float ao_spec = max_abs_delta(im.ao_spec, im.spec, n);
  const float gi_diffuse = max_abs_delta(im.gi_diffuse, im.ao_diffuse, n);
  const float gi_spec = max_abs_delta(im.gi_spec, im.ao_spec, n);
  const float ssr_spec = max_abs_delta(im.full_spec, im.gi_spec, n);
  const float ssr_diffuse = max_abs_delta(im.full_diffuse, im.gi_diffuse, n);
  return {{"luminance", {{"max_ratio", meta_number(max_ratio)},
                         {"violation_count", violations},
                         {"violation_fraction", meta_number(fraction)}}},
          {"component_isolation",
           {{"ao", {{"max_diffuse_delta", meta_number(ao_diffuse)}, {"max_unintended_spec_delta", meta_number(ao_spec)}}},
            {"ssgi", {{"max_diffuse_delta", meta_number(gi_diffuse)}, {"max_unintended_spec_delta", meta_number(gi_spec)}}},
            {"ssr", {{"max_spec_delta", meta_number(ssr_spec)}, {"max_unintended_diffuse_delta", meta_number(ssr_diffuse)}}}}},
          {"max_unintended_component_delta", meta_number(std::max({ao_spec, gi_spec, ssr_diffuse}))},
          {"tolerance_1_over_255", meta_number(1.0f / 255.0f)}};
}

namespace {

struct SplitImages {
  std::vector<Rgb> output, diffuse, spec;
};

// Reads a target's texture as RGBA16Float at w x h into one RGB value per pixel.
ChainResult<std::vector<Rgb>> read_target(Viewer& v, const GiTarget& t, uint32_t w, uint32_t h) {
  return p5::read_rgba16f_texture(v.device.get(), v.queue.get(), t.texture.get(), w, h);
}

// The GI output of the last run, and its split by the baseline's split pass
// into targets of this call (the viewer's baseline targets stay as they are).
ChainResult<SplitImages> read_split_output(Viewer& v, uint32_t w, uint32_t h) {
  const GiBaseline& gi = v.gi_baseline;
  // The scratch baseline clones the layouts and pipelines, so the split pass records into new
  // targets without touching the viewer's own.
  GiBaseline scratch;
  scratch.baseline_bgl = gi.baseline_bgl.clone();
  scratch.split_bgl = gi.split_bgl.clone();
  scratch.baseline_pipeline = gi.baseline_pipeline.clone();
  scratch.split_pipeline = gi.split_pipeline.clone();
  WGPUDevice dev = v.device.get();
  gpu::ErrorScope scope(dev);
  // Each target can be bound as a texture and as storage for the split pass, and can be copied out
  // for the read-back.
  for (GiTarget* t : {&scratch.baseline, &scratch.diffuse, &scratch.spec}) {
    auto tex = gpu::create_texture(dev, {.label = "p5.gi.isolation.split",
                                         .width = w,
                                         .height = h,
                                         .format = WGPUTextureFormat_RGBA16Float,
                                         .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding |
                                                  WGPUTextureUsage_CopySrc});
    if (!tex) return ErrorChain(tex.error().message);
    auto view = gpu::create_view(tex->get(), "p5.gi.isolation.split.view");
    if (!view) return ErrorChain(view.error().message);
    *t = GiTarget{std::move(*tex), std::move(*view)};
  }
  auto encoder = gpu::create_command_encoder(dev, "p5.gi.isolation.split");
  if (!encoder) return ErrorChain(encoder.error().message);
  const ss::GBuffer& g = v.effects->gbuffer;
  if (auto s = record_gi_copy_and_split(dev, encoder->get(), scratch,
                                        {gi.output.view.get(), g.normal_view.get(), g.material_view.get()}, w, h);
      !s)
    return ErrorChain(s.error().message);
  if (auto s = gpu::submit(dev, v.queue.get(), std::move(*encoder)); !s) return ErrorChain(s.error().message);
  // Device errors are checked after the submit and before any read-back, so a failed split is
  // never read. The output image is the viewer's gi.output, not a scratch target.
  if (auto e = scope.finish()) return ErrorChain(e->message);
  auto output = read_target(v, gi.output, w, h);
  if (!output) return output.error();
  auto diffuse = read_target(v, scratch.diffuse, w, h);
  if (!diffuse) return diffuse.error();
  auto spec = read_target(v, scratch.spec, w, h);
  if (!spec) return spec.error();
  return SplitImages{std::move(*output), std::move(*diffuse), std::move(*spec)};
}

}  // namespace

ChainResult<void> capture_gi_component_isolation(Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  // Zero surface sides are raised to 1, so no texture is created or read with a zero size.
  const uint32_t w = std::max(v.surface_config.width, 1u), h = std::max(v.surface_config.height, 1u);
  // On any early return below, the guard's destructor puts the effects, weights and SSR switch
  // back.
  GiModeGuard guard(v);
  const struct {
    bool ao, ssgi, ssr;
  } states[4] = {{false, false, false}, {true, false, false}, {true, true, false}, {true, true, true}};
  SplitImages runs[4];
  std::vector<Rgb> base_diffuse, base_spec;
  for (int i = 0; i < 4; ++i) {
    if (auto s = set_gi_effect_mode(v, states[i].ao, states[i].ssgi, states[i].ssr); !s) return s;
    // The switch is set to match each state, because SSR counts only with both the list and the
    // switch on. apply_ssr_settings then pushes it to the effects.
    v.ssr_enabled = states[i].ssr;
    apply_ssr_settings(v);
    if (auto s = execute_gi_passes_timed(v); !s) return s;
    auto read = read_split_output(v, w, h);
    if (!read) return read.error();
    runs[i] = std::move(*read);
    // The viewer's own baseline split is read only in the all-off run, where it serves as the
    // reference the AO run is compared with.
    if (i == 0) {
      auto d = read_target(v, v.gi_baseline.diffuse, w, h);
      if (!d) return d.error();
      auto s = read_target(v, v.gi_baseline.spec, w, h);
      if (!s) return s.error();
      base_diffuse = std::move(*d);
      base_spec = std::move(*s);
    }
  }
  // The viewer is restored, and GI re-run, before measuring. A restore failure returns without
  // writing the section.
  if (auto s = guard.finish(); !s) return s;
  // Run 0 gives the baseline output, run 1 the AO split, run 2 the SSGI split, and run 3 the full
  // output and its split.
  const GiIsolationImages images{runs[0].output, base_diffuse,   base_spec,     runs[1].diffuse,
                                 runs[1].spec,   runs[2].diffuse, runs[2].spec, runs[3].output,
                                 runs[3].diffuse, runs[3].spec,  static_cast<uint64_t>(w) * h};
  const Json section = measure_gi_component_isolation(images);
  return p5::update_p5_meta([&](Json& root) { root["gi_verification"] = section; });
}

}  // namespace mervane::viewer
