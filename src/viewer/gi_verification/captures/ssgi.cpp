// SSGI captures on the Cornell scene: the OFF/ON split with its hit
// statistics and bounce gains, and the single-frame against accumulated
// temporal compare.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "core/readback.hpp"
#include "gpu/queue_write.hpp"
#include "viewer/init.hpp"
#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/gi_verification/captures/common.hpp"
#include "viewer/gi_verification/gi_composite.hpp"
#include "viewer/gi_verification/gi_readback.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/scenes.hpp"

namespace mervane::viewer {

namespace ss = screen_space;

namespace {

// The SSGI settings, composite multiplier, history and listing, and the SSR
// listing, as they were before the capture: put back on every way out.
class SsgiStateGuard {
 public:
  SsgiStateGuard(Viewer& v, const ss::SsgiSettings& saved, bool was_listed, bool ssr_was_listed)
      : v_(v), saved_(saved), was_listed_(was_listed), ssr_was_listed_(ssr_was_listed) {}
  SsgiStateGuard(const SsgiStateGuard&) = delete;
  SsgiStateGuard& operator=(const SsgiStateGuard&) = delete;
  // Errors are dropped here; the success paths call restore themselves so they can see them.
  ~SsgiStateGuard() { static_cast<void>(restore()); }

  // Runs once (done_), and not at all without a manager. The saved settings always go back. The
  // history is reset when asked, or when the capture never reached mark_clean, so an error path
  // also resets the history it accumulated. Only the first error is returned, and a failed SSGI
  // relisting is not reported.
  ChainResult<void> restore(bool fresh_history = false) {
    if (done_ || !v_.effects) return {};
    done_ = true;
    ss::ScreenSpaceEffectsManager& m = *v_.effects;
    ss::set_ssgi_settings_block(m, v_.queue.get(), saved_);
    ChainResult<void> out;
    if (fresh_history || !clean_) {
      if (auto s = ss::reset_ssgi_history(m, v_.device.get(), v_.queue.get()); !s)
        out = ErrorChain(s.error().message());
    }
    ss::reset_ssgi_composite(m, v_.queue.get());
    if (!was_listed_) {
      ss::disable_effect(m, ss::ScreenSpaceEffect::SSGI);
    } else if (!ss::effect_listed(m, ss::ScreenSpaceEffect::SSGI)) {
      static_cast<void>(ss::enable_effect(m, *v_.cache, ss::ScreenSpaceEffect::SSGI));
    }
    if (ssr_was_listed_ && !ss::effect_listed(m, ss::ScreenSpaceEffect::SSR)) {
      // An SSR relisting error is kept only when no history error came first.
      if (auto s = ss::enable_effect(m, *v_.cache, ss::ScreenSpaceEffect::SSR); !s && out)
        out = ErrorChain(s.error().message());
    }
    return out;
  }
  void mark_clean() { clean_ = true; }

 private:
  Viewer& v_;
  ss::SsgiSettings saved_;
  bool was_listed_;
  bool ssr_was_listed_;
  bool done_ = false;
  bool clean_ = false;  // success path: history handled as the capture asks
};

// The scene guard is declared before the SSGI guard, so it is destroyed after it: the SSGI state
// goes back before the viewer's own scene does.
struct SsgiSession {
  std::optional<CaptureSceneGuard> scene;
  std::optional<SsgiStateGuard> ssgi;
  ss::SsgiSettings saved;
};

// Report folder, Cornell scene and its G-buffer, SSGI listed and its
// settings recorded, SSR off the list (the composite would show its output
// instead of SSGI's); everything changed is guarded.
ChainResult<void> start_ssgi_capture(Viewer& v, SsgiSession& session) {
  if (auto s = ensure_report_dir(); !s) return s;
  auto state = build_cornell_scene(v);
  if (!state) return std::move(state).error();
  session.scene.emplace(v, std::move(*state));
  render_geometry_pass_p51(v);
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  const bool was_listed = ss::effect_listed(*v.effects, ss::ScreenSpaceEffect::SSGI);
  if (!was_listed) {
    // A failed enable is undone, so the listing stays as it was recorded.
    if (auto s = ss::enable_effect(*v.effects, *v.cache, ss::ScreenSpaceEffect::SSGI); !s) {
      ss::disable_effect(*v.effects, ss::ScreenSpaceEffect::SSGI);
      return ErrorChain(s.error().message());
    }
  }
  if (!v.effects->ssgi) {
    if (!was_listed) ss::disable_effect(*v.effects, ss::ScreenSpaceEffect::SSGI);
    return ErrorChain("SSGI settings unavailable");
  }
  session.saved = v.effects->ssgi->settings;
  const bool ssr_listed = ss::effect_listed(*v.effects, ss::ScreenSpaceEffect::SSR);
  session.ssgi.emplace(v, session.saved, was_listed, ssr_listed);
  // SSR is taken off the list only after the guard has recorded whether it was listed.
  ss::disable_effect(*v.effects, ss::ScreenSpaceEffect::SSR);
  return {};
}

void upload_settings(Viewer& v, const ss::SsgiSettings& s) {
  // Expects the renderer to exist; callers check through start_ssgi_capture or need_ssgi first.
  ss::SsgiRenderer& r = *v.effects->ssgi;
  r.settings = s;
  ss::upload_ssgi_settings(r, v.queue.get());
}

ChainResult<void> fresh_history(Viewer& v) {
  ss::SsgiRenderer& r = *v.effects->ssgi;
  if (auto s = ss::reset_ssgi_history(r, v.device.get(), v.queue.get()); !s) return ErrorChain(s.error().message());
  return {};
}

void write_composite_multiplier(Viewer& v, float x) {
  // The multiplier fills the first lane of a four-float block; the other lanes are zero.
  const std::array<float, 4> params{x, 0.0f, 0.0f, 0.0f};
  gpu::write_buffer(v.queue.get(), v.effects->ssgi->composite_buffer.get(), 0, params.data(), sizeof(params));
}

ChainResult<void> run_gi_times(Viewer& v, int n) {
  // Stops at the first failed pass.
  for (int i = 0; i < n; ++i)
    if (auto s = execute_gi_passes_timed(v); !s) return s;
  return {};
}

// The renderer may have gone with a failed rebuild: re-checked before use.
ChainResult<void> need_ssgi(const Viewer& v) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  if (!v.effects->ssgi) return ErrorChain("SSGI settings unavailable");
  return {};
}

bool srgb_surface(const Viewer& v) {
  return v.surface_config.format == WGPUTextureFormat_RGBA8UnormSrgb ||
         v.surface_config.format == WGPUTextureFormat_BGRA8UnormSrgb;
}

// Declared here so the captures below can call it; it is defined after them.
std::vector<float> luminances(const HalfImage& image);

}  // namespace

ChainResult<void> capture_ssgi_cornell_split(Viewer& v) {
  SsgiSession session;
  if (auto s = start_ssgi_capture(v, session); !s) return s;
  const auto [w, h] = capture_size(v);
  const bool srgb = srgb_surface(v);

  // The OFF half: SSGI is taken off the list for a single pass.
  ss::disable_effect(*v.effects, ss::ScreenSpaceEffect::SSGI);
  if (auto s = execute_gi_passes_timed(v); !s) return s;
  auto off = composite_gi_offscreen(v);
  if (!off) return off.error();

  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  if (auto s = ss::enable_effect(*v.effects, *v.cache, ss::ScreenSpaceEffect::SSGI); !s)
    return ErrorChain(s.error().message());
  // Checked after re-listing and before the renderer is used.
  if (auto s = need_ssgi(v); !s) return s;
  upload_settings(v, session.saved);
  if (auto s = fresh_history(v); !s) return s;
  write_composite_multiplier(v, 0.5f);
  // A fresh history, the multiplier at 0.5 and 64 passes make the ON half an accumulated image
  // rather than a single frame.
  if (auto s = run_gi_times(v, 64); !s) return s;
  auto on = composite_gi_offscreen(v);
  if (!on) return on.error();
  // Both readbacks must hold w x h RGBA8 pixels before they are joined.
  if (off->size() < size_t(w) * h * 4 || on->size() < size_t(w) * h * 4)
    return ErrorChain("SSGI composite smaller than the capture size");

  const std::vector<uint8_t> split = p5::join_side_by_side(*off, *on, w, h);
  if (auto s = capture_ssgi_cornell(split, 2 * w, h); !s) return s;
  auto hits = read_ssgi_hit_texture(v, session.saved);
  if (!hits) return hits.error();
  p5::P5SsgiMetrics m;
  m.miss_ratio = hits->miss_ratio;
  m.avg_steps = hits->avg_steps;
  m.accumulation_alpha = session.saved.temporal_alpha;
  if (v.effects && v.effects->ssgi) {
    const auto& t = v.effects->ssgi->timings;
    // The timings array is read in the order trace, shade, temporal, upsample.
    m.trace_ms = t[0], m.shade_ms = t[1], m.temporal_ms = t[2], m.upsample_ms = t[3];
  }
  std::tie(m.red_pct, m.green_pct) = ssgi_bounce_gains(*off, *on, w, h, srgb);
  auto delta = run_ssgi_temporal_compare(v, session.saved.step_size);
  if (!delta) return delta.error();
  m.max_delta_e = *delta;

  // On success the history stays as the temporal compare left it. The explicit restore surfaces
  // any error, and the destructor then does nothing.
  session.ssgi->mark_clean();
  if (auto s = session.ssgi->restore(); !s) return s;
  return p5::write_p5_meta_ssgi(m);
}

ChainResult<void> capture_ssgi_temporal(Viewer& v) {
  SsgiSession session;
  if (auto s = start_ssgi_capture(v, session); !s) return s;
  const auto [w, h] = capture_size(v);

  write_composite_multiplier(v, 0.5f);
  ss::SsgiSettings single = session.saved;
  // Image a: one pass with temporal_alpha at 0 from a fresh history.
  single.temporal_alpha = 0.0f;
  upload_settings(v, single);
  if (auto s = fresh_history(v); !s) return s;
  if (auto s = execute_gi_passes_timed(v); !s) return s;
  auto a = composite_gi_offscreen(v);
  if (!a) return a.error();

  if (auto s = need_ssgi(v); !s) return s;
  upload_settings(v, session.saved);
  if (auto s = fresh_history(v); !s) return s;
  std::vector<float> frame8, frame9;
  // Image b: 16 passes with the saved settings. The filtered output is read after passes 8 and 9
  // to compare consecutive accumulated frames.
  for (int run = 1; run <= 16; ++run) {
    if (auto s = execute_gi_passes_timed(v); !s) return s;
    if (run == 8 || run == 9) {
      auto filtered = read_ssgi_filtered(v);
      if (!filtered) return filtered.error();
      (run == 8 ? frame8 : frame9) = luminances(*filtered);
    }
  }
  auto b = composite_gi_offscreen(v);
  if (!b) return b.error();
  if (a->size() < size_t(w) * h * 4 || b->size() < size_t(w) * h * 4)
    return ErrorChain("SSGI composite smaller than the capture size");

  const std::vector<uint8_t> split = p5::join_side_by_side(*a, *b, w, h);
  if (auto s = write_capped_capture(split, 2 * w, h, "p5_ssgi_temporal_compare.png", "[P5.2]", "SSGI temporal"); !s)
    return s;
  const float ssim =
      !frame8.empty() && frame8.size() == frame9.size() ? p5::global_ssim(frame8, frame9) : 1.0f;
  if (auto s = p5::write_p5_meta_ssgi_temporal(ssim); !s) return s;
  session.ssgi->mark_clean();
  // The history is reset on the way out, so the accumulated Cornell frames are not kept.
  return session.ssgi->restore(/*fresh_history=*/true);
}

namespace {

std::vector<float> luminances(const HalfImage& image) {
  const size_t n = size_t(image.width) * image.height;
  std::vector<float> out;
  out.reserve(n);
  // Each pixel is four little-endian halves, 8 bytes. Alpha is skipped, and the loop stops where
  // the bytes run out.
  for (size_t i = 0; i < n && (i + 1) * 8 <= image.bytes.size(); ++i) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = half_to_float(image.bytes[i * 8 + k * 2] | (image.bytes[i * 8 + k * 2 + 1] << 8));
    out.push_back(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]);
  }
  return out;
}

}  // namespace

}  // namespace mervane::viewer
