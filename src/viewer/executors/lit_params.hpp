#pragma once
// The lit pass's 48-byte uniform block and the setters of its settings.
// Each setter clamps, stores in the Viewer and uploads the whole block.
#include <cstddef>
#include <cstdint>

namespace mervane::viewer {

struct Viewer;

struct LitParams {
  float sun_dir_and_intensity[4];  // fixed view-space direction, sun intensity
  float ibl_use_brdf_pad[4];       // environment intensity, 1/0 on, BRDF index, 0
  float debug_extra[4];            // roughness in [0, 1], debug mode, 0, 0
};
static_assert(sizeof(LitParams) == 48);
static_assert(offsetof(LitParams, ibl_use_brdf_pad) == 16);
static_assert(offsetof(LitParams, debug_extra) == 32);

LitParams pack_lit_params(const Viewer& viewer);

// Writes the packed block to lit_uniform (nothing while it is absent).
void upload_lit_params(Viewer& viewer);

void set_lit_sun(Viewer& viewer, float value);        // max(v, 0); NaN 0
// max(v, 0); the term is on when > 0. Returns false, changing nothing, for
// a value that ibl_intensity_refused refuses.
bool set_lit_ibl(Viewer& viewer, float value);
// Whether `value` is above kMaxIblIntensity (infinity included), the cap of
// IBL.intensity; if so prints "IBL intensity must be at most 10000, got
// <value>" on standard error.
bool ibl_intensity_refused(float value);
void set_lit_brdf(Viewer& viewer, uint32_t code);     // stored as given
void set_lit_rough(Viewer& viewer, float value);      // clamped to [0, 1]; NaN kept
void set_lit_debug(Viewer& viewer, uint32_t mode);    // 1 or 2, else 0
void set_lit_use_ibl(Viewer& viewer, bool on);

}  // namespace mervane::viewer
