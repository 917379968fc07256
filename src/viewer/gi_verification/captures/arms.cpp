/*
 * Adapts each capture's ChainResult to the string-error Result that CaptureArms holds, listed in
 * kind order 0 to 7.
 */
#include "viewer/gi_verification/captures/captures.hpp"

namespace mervane::viewer {

namespace {

template <ChainResult<void> (*Capture)(Viewer&)>
Result<void, std::string> arm(Viewer& v) {
  auto done = Capture(v);
  // A failure passes on its chain() value as the error.
  if (!done) return done.error().chain();
  return {};
}

}  // namespace

CaptureArms built_capture_arms() {
  return {arm<capture_cornell_split>, arm<capture_ao_grid>,   arm<capture_ao_sweep>,
          arm<capture_ssgi_cornell_split>, arm<capture_ssgi_temporal>, arm<capture_ssr_glossy>,
          arm<capture_ssr_thickness>, arm<capture_gi_stack>};
}

}  // namespace mervane::viewer
