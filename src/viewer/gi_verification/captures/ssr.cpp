// SSR captures: glossy spheres with reflections off and on (five images,
// ray statistics, stripe contrasts, the SSR report section), and the hit
// thickness ablation on whatever the viewer shows.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "gi_verification/ssr_analysis.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"
#include "viewer/gi_verification/gi_composite.hpp"
#include "viewer/gi_verification/gi_readback.hpp"
#include "viewer/gi_verification/capture_state.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/scenes.hpp"
#include "viewer/gi_verification/ssr_scene.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/main_loop/postfx/lit.hpp"
#include "viewer/main_loop/sky.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

// Derives the ablation thicknesses from the viewer's current one. A positive t0 is the baseline
// and zero or negative falls back to 0.08. The thin value is 15% of the baseline but never below
// 0.005, and both run values are clamped to at most 1.
ThicknessPlan thickness_plan(float t0) {
  ThicknessPlan p;
  // fmax/fmin take the number over a NaN, so a NaN thickness never reaches the GPU.
  p.base = (t0 > 0.0f || std::isnan(t0)) ? t0 : 0.08f;
  // For t0 = 0.4 this gives base 0.4, thin max(0.06, 0.005) = 0.06, thin_run 0.06, base_run 0.4
  // and restored 0.4; for t0 = 2 it gives thin 0.3, base_run 1 and restored 1.
  p.thin = std::fmax(0.15f * p.base, 0.005f);
  p.thin_run = std::fmin(p.thin, 1.0f);
  p.base_run = std::fmin(std::fmax(p.base, 0.0f), 1.0f);
  // The value put back is t0 itself clamped to [0, 1], not the 0.08 default: t0 = -0.2 gives base
  // 0.08 but restored 0.
  p.restored = std::fmin(std::fmax(t0, 0.0f), 1.0f);
  return p;
}

namespace {

// SSR listed (renderer built on first use), settings copied into the effects.
ChainResult<void> ensure_ssr(Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  // Enabling only when SSR is not yet listed keeps an already listed SSR renderer and its state as
  // they are.
  if (!ss::effect_listed(*v.effects, ss::ScreenSpaceEffect::SSR)) {
    if (auto s = ss::enable_effect(*v.effects, *v.cache, ss::ScreenSpaceEffect::SSR); !s)
      return ErrorChain(s.error().message());
  }
  apply_ssr_settings(v);
  return {};
}

// The SSR switch and thickness as a capture found them, put back (and
// copied into the effects) on every way out unless the capture did so.
class SsrSettingsGuard {
 public:
  // The switch is taken from the viewer here, but the caller supplies the thickness to restore, so
  // the thickness capture can restore its clamped plan value.
  SsrSettingsGuard(Viewer& v, float thickness) : v_(v), enabled_(v.ssr_enabled), thickness_(thickness) {}
  SsrSettingsGuard(const SsrSettingsGuard&) = delete;
  SsrSettingsGuard& operator=(const SsrSettingsGuard&) = delete;
  // Runs on every early return of a capture that has not called release, restoring both settings
  // and pushing them into the effects.
  ~SsrSettingsGuard() {
    if (done_) return;
    v_.ssr_enabled = enabled_;
    v_.ssr_thickness = thickness_;
    apply_ssr_settings(v_);
  }
  bool enabled() const { return enabled_; }
  // Called once the capture has put the settings back itself, so the destructor leaves them
  // untouched.
  void release() { done_ = true; }

 private:
  Viewer& v_;
  bool enabled_;
  float thickness_;
  bool done_ = false;
};

// Runs the timed GI passes and fills stats when given. Callers dereference v.effects right after,
// so a manager missing after the passes comes back as an error.
ChainResult<void> gi_run(Viewer& v, ss::SsrStats* stats = nullptr) {
  if (auto s = execute_gi_passes_timed(v, stats); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  return {};
}

// The pending counters of the counted run, with its recording times.
p5::SsrTraceStats collect_stats(Viewer& v, const ss::SsrStats& counted, ChainResult<void>& status) {
  // Counts come from the renderer's pending counters. Times come from those counters too, or from
  // the counted run when nothing is pending. A failed collection goes into status and zeroed stats
  // are returned; with no renderer, status is left untouched.
  p5::SsrTraceStats out;
  ss::SsrRenderer* r = v.effects->ssr.get();
  if (!r) return out;
  auto got = ss::collect_ssr_stats(*r, v.device.get());
  if (!got) {
    status = ErrorChain("collect SSR stats", got.error());
    return out;
  }
  if (*got) {
    out.num_rays = (*got)->rays;
    out.num_hits = (*got)->hits;
    out.total_steps = (*got)->total_steps;
    out.num_misses = (*got)->misses;
    out.miss_ibl_samples = (*got)->miss_ibl_samples;
  }
  const ss::SsrStats& times = *got ? **got : counted;
  out.trace_ms = times.trace_ms;
  out.shade_ms = times.shade_ms;
  out.fallback_ms = times.fallback_ms;
  return out;
}

// The presented frame drew the viewer's scene: sky, G-buffer and the lit
// colour SSR reflects are drawn for the capture's scene.
void draw_installed_scene(Viewer& v) {
  // The geometry pass fills the G-buffer first so that the sky and pre-SSR lit passes draw the
  // capture scene. A failed encoder or submission is not returned.
  render_geometry_pass_p51(v);
  auto encoder = gpu::create_command_encoder(v.device.get(), "p5.ssr.scene.encoder");
  if (!encoder) return;
  record_sky_pass(v, encoder->get());
  if (v.lit_pipeline) record_pre_ssr_lit_pass(v, encoder->get());
  if (auto done = gpu::submit(v.device.get(), v.queue.get(), std::move(*encoder)); !done)
    print_line(stderr, "[viewer] device error: " + done.error().message);
}

// Copies at most nine bands and leaves the rest zero: five bands give four trailing zeros, and
// twelve keep only the first nine.
p5::Bands first_nine(const std::vector<float>& bands) {
  p5::Bands out{};
  for (size_t i = 0; i < 9 && i < bands.size(); ++i) out[i] = bands[i];
  return out;
}

}  // namespace

// Traces the capture scene twice: SSR off gives the reference, and SSR on gives the counted run
// with its stats and images. The viewer's switch is then put back, both captures are written and
// compared, and the SSR report section is written.
ChainResult<void> capture_ssr_glossy(Viewer& v) {
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  // The effects listed, the GI weights and the SSR switch come back on every path.
  GiModeGuard mode(v);
  if (auto s = ensure_ssr(v); !s) return s;
  // The capture's own scene, built for the surface as it is now; the
  // viewer's mesh, albedo, environment and camera come back on every path.
  CaptureSceneGuard scene(v, take_capture_scene_state(v));
  if (auto s = build_ssr_scene(v); !s) return s;
  draw_installed_scene(v);
  // The reflections' history holds whatever was traced before: the first
  // trace of this scene seeds it.
  if (v.effects->ssr) v.effects->ssr->history_valid = false;
  const auto [w, h] = capture_size(v);
  SsrSettingsGuard guard(v, v.ssr_thickness);
  v.ssr_enabled = false;
  apply_ssr_settings(v);
  if (auto s = gi_run(v); !s) return s;
  auto reference = composite_view(v, v.effects->gbuffer.material_view.get(), 0, w, h);
  if (!reference) return reference.error();

  v.ssr_enabled = true;
  apply_ssr_settings(v);
  ss::SsrStats counted;
  if (auto s = gi_run(v, &counted); !s) return s;
  ChainResult<void> collected;
  const p5::SsrTraceStats stats = collect_stats(v, counted, collected);
  if (!collected) return collected;

  const std::string folder(p5::kP5ReportDir);
  GiCompositeFileRequest files{.effects = &*v.effects, .width = w, .height = h, .far = composite_far(v),
                               .folder = folder};
  if (auto s = run_gi_composite_with_params(files, v, v.lit_output_view.get(), "p5_ssr_glossy_lit.png"); !s) return s;
  if (const ss::SsrRenderer* r = v.effects->ssr.get()) {
    if (auto s = run_gi_composite_with_params(files, v, r->spec.view.get(), "p5_ssr_glossy_spec.png"); !s) return s;
    if (auto s = run_gi_composite_with_params(files, v, r->final_ssr.view.get(), "p5_ssr_glossy_final.png"); !s)
      return s;
  }
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  // With SSR listed and a renderer present, the SSR-composited image is captured; otherwise the
  // plain material view is.
  const bool composited = ss::effect_listed(*v.effects, ss::ScreenSpaceEffect::SSR) && v.effects->ssr;
  auto ssr_image = composite_view(
      v, composited ? v.effects->ssr->composited.view.get() : v.effects->gbuffer.material_view.get(), 0, w, h);
  if (!ssr_image) return ssr_image.error();

  // Reruns the passes only when the viewer's own switch differs from the forced on state; the
  // thickness was never changed here.
  if (guard.enabled() != v.ssr_enabled) {
    v.ssr_enabled = guard.enabled();
    apply_ssr_settings(v);
    if (auto s = gi_run(v); !s) return s;
  }
  guard.release();

  auto ssr_path = write_full_capture(*ssr_image, w, h, "p5_ssr_glossy_spheres.png");
  if (!ssr_path) return ssr_path.error();
  print_line(stdout, "[P5] Wrote " + *ssr_path);
  auto ref_path = write_full_capture(*reference, w, h, "p5_ssr_glossy_reference.png");
  if (!ref_path) return ref_path.error();
  print_line(stdout, "[P5] Wrote " + *ref_path);

  p5::P5SsrSectionInputs in;
  in.stats = stats;
  // Bands are measured from the two written PNGs. On failure, only the SSR bands are measured from
  // the in-memory image, and the reference bands keep their defaults.
  if (auto bands = p5::analyze_ssr_stripe_bands(*ref_path, *ssr_path)) {
    in.reference_bands = bands->first;
    in.ssr_bands = bands->second;
  } else {
    print_line(stderr, "[P5.3] analyze_stripe_contrast failed (" + bands.error() + "); falling back");
    const p5::SsrScenePreset preset = v.ssr_preset ? *v.ssr_preset : p5::load_ssr_scene_preset();
    in.ssr_bands = first_nine(p5::analyze_stripe_contrast(preset.spheres, *ssr_image, w, h));
  }
  in.edge_streaks = p5::count_edge_streaks(*reference, *ssr_image, w, h);
  // The mean absolute byte difference is taken only when both images have the same non-zero size;
  // otherwise it is 0.
  in.ref_vs_ssr_mean_abs_diff = reference->size() == ssr_image->size() && !reference->empty()
                                    ? p5::mean_abs_byte_diff(*reference, *ssr_image)
                                    : 0.0f;
  auto miss = read_ssr_hit_stats(v, *ssr_image, *reference, w, h);
  if (!miss) return miss.error();
  in.min_rgb_miss = miss->min_rgb_miss;
  in.max_delta_e_miss = miss->max_delta_e_miss;

  print_line(stdout, "[P5.3] SSR params -> enable: true, max_steps: " + std::to_string(v.ssr_max_steps) +
                         ", thickness: " + fmt::fixed(v.ssr_thickness, 3));
  const float rays = static_cast<float>(stats.num_rays);
  // For example, 1000 rays with 250 hits and 12000 steps give hit_rate 0.250 and avg_steps 12.00;
  // zero rays give 0 for both.
  const float hit_rate = stats.num_rays ? static_cast<float>(stats.num_hits) / rays : 0.0f;
  const float avg_steps = stats.num_rays ? static_cast<float>(stats.total_steps) / rays : 0.0f;
  print_line(stdout, "[P5.3] SSR metrics -> hit_rate " + fmt::fixed(hit_rate, 3) + ", avg_steps " + fmt::fixed(avg_steps, 2) +
                         ", diff " + fmt::fixed(in.ref_vs_ssr_mean_abs_diff, 4));
  const auto [status, section] = p5::build_p5_ssr_section(in);
  print_line(stdout, "[P5.3] SSR status -> " + status);
  if (auto s = p5::write_p5_meta_ssr(section); !s) return s;
  return mode.finish();
}

// Renders the GI composite four times on whatever the viewer shows: SSR off, then SSR on with
// thickness 0, thin and baseline. It then restores the settings, writes thin and baseline side by
// side, and reports metrics against the off image.
ChainResult<void> capture_ssr_thickness(Viewer& v) {
  if (auto s = ensure_report_dir(); !s) return s;
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  GiModeGuard mode(v);  // SSR listed for the capture only
  if (auto s = ensure_ssr(v); !s) return s;
  const auto [w, h] = capture_size(v);
  const ThicknessPlan plan = thickness_plan(v.ssr_thickness);
  SsrSettingsGuard guard(v, plan.restored);

  // Each run pushes the current settings, runs the passes and reads back the GI composite, so the
  // settings must be set before each call.
  auto run = [&]() -> ChainResult<std::vector<uint8_t>> {
    apply_ssr_settings(v);
    if (auto s = execute_gi_passes_timed(v); !s) return s.error();
    return run_gi_composite_capture(v);
  };
  v.ssr_enabled = false;
  auto off = run();
  if (!off) return off.error();
  v.ssr_enabled = true;
  v.ssr_thickness = 0.0f;
  if (auto zero = run(); !zero) return zero.error();
  v.ssr_thickness = plan.thin_run;
  auto thin = run();
  if (!thin) return thin.error();
  v.ssr_thickness = plan.base_run;
  auto base = run();
  if (!base) return base.error();
  // Every kept image must hold at least w * h * 4 bytes (8294400 for 1920 x 1080) before the join
  // and the metrics read it.
  if (off->size() < size_t(w) * h * 4 || thin->size() < size_t(w) * h * 4 || base->size() < size_t(w) * h * 4)
    return ErrorChain("GI composite smaller than the capture size");

  v.ssr_thickness = plan.restored;
  v.ssr_enabled = guard.enabled();
  guard.release();
  apply_ssr_settings(v);
  // The passes rerun with the restored settings so that the GPU outputs match the viewer's state
  // again.
  if (auto s = execute_gi_passes_timed(v); !s) return s;

  const std::vector<uint8_t> ablation = p5::join_side_by_side(*thin, *base, w, h);
  auto path = write_full_capture(ablation, 2 * w, h, "p5_ssr_thickness_ablation.png");
  if (!path) return path.error();
  print_line(stdout, "[P5] Wrote " + *path + " (thickness thin " + fmt::fixed(plan.thin, 3) + " | baseline " +
                         fmt::fixed(plan.base, 3) + ")");
  const uint32_t n_thin = p5::count_edge_streaks(*off, *thin, w, h);
  const uint32_t n_base = p5::count_edge_streaks(*off, *base, w, h);
  print_line(stdout, "[P5.3] Edge streak counts -> off: " + std::to_string(n_thin) +
                         " | on: " + std::to_string(n_base));
  const p5::SsrScenePreset preset = v.ssr_preset ? *v.ssr_preset : p5::load_ssr_scene_preset();
  const auto [before, after] = p5::mean_abs_diff_linear(preset, *off, *base, *thin, w, h);
  print_line(stdout, "[P5.3] Thickness undershoot metrics -> before: " + fmt::fixed(before, 6) +
                         ", after: " + fmt::fixed(after, 6));
  if (auto s = p5::write_p5_meta_thickness(before, after); !s) return s;
  return mode.finish();
}

}  // namespace mervane::viewer
