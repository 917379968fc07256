/*
 * Rebuilds the GI chain for the current G-buffer in one command encoder and submits it. The
 * encoder records the SSGI frame bump, the depth pyramid, the enabled effects, the lit baseline
 * passes, the GI pass and its composite and debug passes, and the query resolve. After the GPU
 * goes idle, any device error is checked, and the per-scope times are stored only for a clean run.
 * Other functions set which effects are listed or re-run SSAO alone with a chosen technique. The
 * GI mode state is recorded and restored, and a guard restores it on scope exit unless finish()
 * already did.
 */
#include "viewer/gi_verification/gi_reexec.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/gpu_timing.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"
#include "viewer/gi/baseline.hpp"
#include "viewer/gi/gi_pass.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/effects.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

GpuTimingManager* gi_timer(Viewer& v) {
  GpuTimingManager* t = v.gpu_timing.get();
  // Returning null lets every caller skip its scope calls with one test.
  return t && (t->timestamps_enabled() || t->pipeline_stats_enabled()) ? t : nullptr;
}

namespace {

// Scope names in the order of gi_gpu_timings.
constexpr std::string_view kGiScopes[5] = {"p5.hzb", "p5.ssao", "p5.ssgi", "p5.ssr", "p5.composite"};

// The frame counter is bumped before the upload, so each run gets a new frame index. The pyramid
// is built before any effect is recorded, and a pyramid failure stops the run. The environment
// view and sampler are checked only after the effects are recorded, just before the baseline
// passes. The queries are resolved last, once every scope is closed.
ChainResult<void> record_gi_run(Viewer& v, WGPUCommandEncoder encoder, ss::SsrStats* ssr_stats,
                                GpuTimingManager* timer) {
  WGPUDevice dev = v.device.get();
  ss::ScreenSpaceEffectsManager& fx = *v.effects;
  if (fx.ssgi) {
    fx.ssgi->frame_counter += 1;
    ss::upload_ssgi_settings(*fx.ssgi, v.queue.get());  // frame_index = the counter
  }
  const uint32_t hzb = timer ? timer->begin_scope(encoder, kGiScopes[0]) : 0;
  auto pyramid = ss::build_hzb(fx, dev, encoder, v.gbuf_depth_view.get());
  // The scope is closed before the pyramid result is checked, so begin and end stay paired even on
  // failure.
  if (timer) timer->end_scope(encoder, hzb);
  if (!pyramid) return ErrorChain(pyramid.error().message());
  if (auto s = ss::execute_effects(fx, dev, encoder, ssr_stats, timer); !s) return ErrorChain(s.error().message());
  if (!v.lit_env_view) return ErrorChain("IBL env view unavailable");
  if (!v.lit_env_sampler) return ErrorChain("IBL sampler unavailable");
  if (auto s = record_gi_baseline_passes(v, encoder); !s) return ErrorChain(s.error().message);
  if (auto s = ensure_gi_pass(v); !s) return ErrorChain(s.error());
  if (auto s = record_gi_composite_and_debug(v, encoder, timer); !s) return ErrorChain(s.error().message);
  if (timer) timer->resolve_queries(encoder);
  return {};
}

void store_gi_timings(Viewer& v, GpuTimingManager& timer) {
  auto results = timer.read_gpu_timings();
  if (!results) {
    print_line(stderr, "[P5.6] GPU timing readback failed: " + results.error().message());
    return;
  }
  // Zeroing first means a scope missing or invalid in this run reads 0, not an earlier run's time.
  // A later result with the same name overwrites an earlier one.
  v.gi_gpu_timings = {};
  for (const TimingResult& r : *results) {
    if (!r.timestamp_valid) continue;
    for (size_t i = 0; i < 5; ++i)
      if (r.name == kGiScopes[i]) v.gi_gpu_timings[i] = r.gpu_time_ms;
  }
}

}  // namespace

// A missing depth view is an error, but a missing effects manager is a successful no-op. The error
// scope opens before the encoder, so errors from creation and recording land in it too.
ChainResult<void> execute_gi_passes_timed(Viewer& v, ss::SsrStats* ssr_stats) {
  if (!v.gbuf_depth_view) return ErrorChain("Depth view unavailable");
  if (!v.effects) return {};
  WGPUDevice dev = v.device.get();
  GpuTimingManager* timer = gi_timer(v);
  gpu::ErrorScope scope(dev);
  auto encoder = gpu::create_command_encoder(dev, "p5.gi.reexec");
  if (!encoder) return ErrorChain(encoder.error().message);
  auto recorded = record_gi_run(v, encoder->get(), ssr_stats, timer);
  if (recorded) {
    if (auto s = gpu::submit(dev, v.queue.get(), std::move(*encoder)); !s) recorded = ErrorChain(s.error().message);
  }
  // The wait always runs, even after a failed recording, so the scope and the timing read-back see
  // a finished GPU.
  gpu::wait_idle(dev);
  // A device error replaces only a success, so the first failure is the one returned.
  if (auto e = scope.finish(); e && recorded) recorded = ErrorChain(e->message);
  if (!recorded) {
    if (timer) static_cast<void>(timer->read_gpu_timings());  // drops this run's scopes
    return recorded;
  }
  if (timer) store_gi_timings(v, *timer);
  return {};
}

// Effects change in the order SSAO, SSGI, SSR. If an enable fails, the ones before it are already
// changed and the ones after it are untouched. Disabling has no failure path.
ChainResult<void> set_gi_effect_mode(Viewer& v, bool ao, bool ssgi, bool ssr) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const std::pair<ss::ScreenSpaceEffect, bool> wanted[3] = {
      {ss::ScreenSpaceEffect::SSAO, ao}, {ss::ScreenSpaceEffect::SSGI, ssgi}, {ss::ScreenSpaceEffect::SSR, ssr}};
  for (const auto& [effect, on] : wanted) {
    if (!on) {
      ss::disable_effect(*v.effects, effect);
      continue;
    }
    if (auto s = ss::enable_effect(*v.effects, *v.cache, effect); !s) return ErrorChain(s.error().message());
  }
  return {};
}

// The SSAO enable result is ignored. If the pyramid fails, the effects are skipped, but the
// encoder is still submitted. The submission is not waited on, and device errors are only printed.
void reexecute_cornell_ssao(Viewer& v, uint32_t technique) {
  if (!v.effects) return;
  ss::ScreenSpaceEffectsManager& fx = *v.effects;
  if (!ss::effect_listed(fx, ss::ScreenSpaceEffect::SSAO))
    static_cast<void>(ss::enable_effect(fx, *v.cache, ss::ScreenSpaceEffect::SSAO));
  ss::set_ssao_technique(fx, v.queue.get(), technique);
  WGPUDevice dev = v.device.get();
  gpu::ErrorScope scope(dev);
  auto encoder = gpu::create_command_encoder(dev, "p51.ssao.reexec");
  if (!encoder) return;
  auto pyramid = ss::build_hzb(fx, dev, encoder->get(), v.gbuf_depth_view.get());
  if (pyramid) static_cast<void>(ss::execute_effects(fx, dev, encoder->get()));
  static_cast<void>(gpu::submit(dev, v.queue.get(), std::move(*encoder)));
  if (auto e = scope.finish()) print_line(stderr, "[viewer] device error: " + e->message);
}

}  // namespace mervane::viewer

namespace mervane::viewer {

GiModeState record_gi_mode(const Viewer& v) {
  GiModeState s;
  if (v.effects) {
    auto on = [&](ss::ScreenSpaceEffect e) {
      return ss::effect_listed(*v.effects, e);
    };
    s.ao = on(ss::ScreenSpaceEffect::SSAO);
    s.ssgi = on(ss::ScreenSpaceEffect::SSGI);
    s.ssr = on(ss::ScreenSpaceEffect::SSR);
  }
  s.ao_weight = v.gi_ao_weight;
  s.ssgi_weight = v.gi_ssgi_weight;
  s.ssr_weight = v.gi_ssr_weight;
  s.ssr_switch = v.ssr_enabled;
  return s;
}

ChainResult<void> restore_gi_mode(Viewer& v, const GiModeState& s) {
  // Weights and switch first, so a failed effect build still puts them back.
  v.gi_ao_weight = s.ao_weight;
  v.gi_ssgi_weight = s.ssgi_weight;
  v.gi_ssr_weight = s.ssr_weight;
  v.ssr_enabled = s.ssr_switch;
  auto mode = set_gi_effect_mode(v, s.ao, s.ssgi, s.ssr);
  apply_ssr_settings(v);
  if (!mode) return mode;
  return execute_gi_passes_timed(v);
}

GiModeGuard::~GiModeGuard() {
  if (!done_) static_cast<void>(restore_gi_mode(viewer_, state_));
}

// done_ is set before the restore, so the destructor never restores a second time, even when this
// one fails.
ChainResult<void> GiModeGuard::finish() {
  done_ = true;
  return restore_gi_mode(viewer_, state_);
}

}  // namespace mervane::viewer
