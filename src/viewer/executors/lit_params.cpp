/*
 * Holds the lit pass's settings in the Viewer and mirrors them into the 48-byte GPU uniform. Each
 * setter sanitises its input, stores it, and then calls upload_lit_params, which repacks and
 * writes the whole block from the Viewer fields. Setters work before the uniform exists; the
 * values wait in the Viewer for the next upload.
 */
#include "viewer/executors/lit_params.hpp"

#include <algorithm>
#include <string>

#include "gpu/queue_write.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "util/format.hpp"
#include "viewer/executors/clamps.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

// Roughness is clamped again here, so the block keeps [0, 1] even if lit_roughness was written
// without set_lit_rough; the IBL switch becomes 1.0 or 0.0.
LitParams pack_lit_params(const Viewer& v) {
  return {{0.3f, 0.6f, -1.0f, v.lit_sun_intensity},
          {v.lit_ibl_intensity, v.lit_use_ibl ? 1.0f : 0.0f, static_cast<float>(v.lit_brdf), 0.0f},
          {clamp_keep_nan(v.lit_roughness, 0.0f, 1.0f), static_cast<float>(v.lit_debug_mode), 0.0f, 0.0f}};
}

void upload_lit_params(Viewer& v) {
  if (!v.lit_uniform) return;
  const LitParams p = pack_lit_params(v);
  gpu::write_buffer(v.queue.get(), v.lit_uniform.get(), 0, &p, sizeof(p));
}

void set_lit_sun(Viewer& v, float value) {
  v.lit_sun_intensity = positive_or_zero(value);
  upload_lit_params(v);
}

bool ibl_intensity_refused(float value) {
  // Written as a negated comparison, so NaN is not refused here; it passes through.
  if (!(value > lighting::kMaxIblIntensity)) return false;
  print_line(stderr, "IBL intensity must be at most " + fmt::plain_f32(lighting::kMaxIblIntensity) + ", got " +
                         fmt::short_f32(value));
  return true;
}

bool set_lit_ibl(Viewer& v, float value) {
  if (ibl_intensity_refused(value)) return false;
  v.lit_ibl_intensity = positive_or_zero(value);
  // The switch follows the intensity: 0, negative or NaN input turns the IBL term off, and any
  // positive value turns it on.
  v.lit_use_ibl = v.lit_ibl_intensity > 0.0f;
  upload_lit_params(v);
  return true;
}

void set_lit_brdf(Viewer& v, uint32_t code) {
  v.lit_brdf = code;
  upload_lit_params(v);
}

void set_lit_rough(Viewer& v, float value) {
  v.lit_roughness = clamp_keep_nan(value, 0.0f, 1.0f);
  upload_lit_params(v);
}

void set_lit_debug(Viewer& v, uint32_t mode) {
  v.lit_debug_mode = (mode == 1 || mode == 2) ? mode : 0;
  upload_lit_params(v);
}

void set_lit_use_ibl(Viewer& v, bool on) {
  v.lit_use_ibl = on;
  upload_lit_params(v);
}

}  // namespace mervane::viewer
