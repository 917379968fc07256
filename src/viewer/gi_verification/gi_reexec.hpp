#pragma once
// Re-running the GI chain over the current G-buffer for the verification
// captures: the depth pyramid, the enabled effects, the lit baseline with its
// copy and split, and the GI composite and debug passes, in one submission
// measured with the viewer's GPU timing scopes.
//
//   if (auto s = set_gi_effect_mode(viewer, true, true, false); !s) return s;
//   apply_ssr_settings(viewer);
//   if (auto s = execute_gi_passes_timed(viewer); !s) return s;   // waits for the GPU
//   auto image = run_gi_composite_capture(viewer);               // "viewer.gi.output.hdr" as RGBA8
#include <cstdint>

#include "screen_space/ssr.hpp"
#include "util/error_chain.hpp"

namespace mervane {
class GpuTimingManager;
}

namespace mervane::viewer {

struct Viewer;

inline constexpr const char* kGiManagerUnavailable = "GI manager not available";

// The viewer's timing manager when it has timestamp or statistics queries,
// else null.
GpuTimingManager* gi_timer(Viewer& viewer);

// Records and submits every GI pass for the current G-buffer, waits for the
// device and stores the five scope times (when timing is available) in
// gi_gpu_timings. Does nothing without an effects manager. A device error
// anywhere in the run is returned, never raised.
ChainResult<void> execute_gi_passes_timed(Viewer& viewer, screen_space::SsrStats* ssr_stats = nullptr);

// Makes exactly the given effects enabled: a set flag enables its effect
// (appended when new, renderer built on first use), a clear one takes it
// off the list. "GI manager not available" without a manager.
ChainResult<void> set_gi_effect_mode(Viewer& viewer, bool ao, bool ssgi, bool ssr);

// The depth pyramid and the enabled effects re-run over the current
// G-buffer with the AO technique set (SSAO is enabled first when off).
// Errors are dropped; nothing without an effects manager.
void reexecute_cornell_ssao(Viewer& viewer, uint32_t technique);

}  // namespace mervane::viewer

namespace mervane::viewer {

// Which effects are on, the three GI weights and the viewer's SSR switch.
struct GiModeState {
  bool ao = false, ssgi = false, ssr = false;
  float ao_weight = 1.0f, ssgi_weight = 1.0f, ssr_weight = 1.0f;
  bool ssr_switch = false;
};

GiModeState record_gi_mode(const Viewer& viewer);

// Puts the state back (effects enabled in the order SSAO, SSGI, SSR), copies
// the SSR settings into the effects and re-runs the GI passes.
ChainResult<void> restore_gi_mode(Viewer& viewer, const GiModeState& state);

// Restores the recorded state when it leaves scope unless finish() ran, so
// a failing capture still leaves the viewer as it found it.
class GiModeGuard {
 public:
  explicit GiModeGuard(Viewer& viewer) : viewer_(viewer), state_(record_gi_mode(viewer)) {}
  GiModeGuard(const GiModeGuard&) = delete;
  GiModeGuard& operator=(const GiModeGuard&) = delete;
  ~GiModeGuard();
  const GiModeState& state() const { return state_; }
  // The restore of the success path, its error returned.
  ChainResult<void> finish();

 private:
  Viewer& viewer_;
  GiModeState state_;
  bool done_ = false;
};

}  // namespace mervane::viewer
