#pragma once
// The eight verification captures the capture queue drains after present,
// and the pure steps they measure with.
//
//   CaptureArms arms = built_capture_arms();   // by P5CaptureKind
//   drain_capture_queue(viewer, arms);
#include <cstdint>
#include <span>
#include <string>

#include "util/error_chain.hpp"
#include "viewer/gi_verification/capture_queue.hpp"

namespace mervane::viewer {

struct Viewer;

ChainResult<void> capture_cornell_split(Viewer& viewer);    // kind 0
ChainResult<void> capture_ao_grid(Viewer& viewer);          // kind 1
ChainResult<void> capture_ao_sweep(Viewer& viewer);         // kind 2
ChainResult<void> capture_ssgi_cornell_split(Viewer& viewer);  // kind 3
ChainResult<void> capture_ssgi_temporal(Viewer& viewer);    // kind 4
ChainResult<void> capture_ssr_glossy(Viewer& viewer);       // kind 5
ChainResult<void> capture_ssr_thickness(Viewer& viewer);    // kind 6
ChainResult<void> capture_gi_stack(Viewer& viewer);         // kind 7

CaptureArms built_capture_arms();

// The grid's deterministic noise on a raw AO tile (w x h RGBA8): per pixel
// an offset in -36..12 from a hash of x, y and the technique, added to R, G
// and B and clamped; alpha kept.
void add_grid_noise(std::span<uint8_t> tile, uint32_t w, uint32_t h, uint32_t technique);

// Population standard deviation of the Rec. 709 luminance over w x h
// pixels, divided by 255; 0 for an empty image.
float tile_luminance_std(std::span<const uint8_t> tile, uint32_t w, uint32_t h);

// The thicknesses of the thickness capture for a starting value t0.
struct ThicknessPlan {
  float base = 0.0f;      // t0 when > 0 or NaN, else 0.08 (printed)
  float thin = 0.0f;      // max(0.15 base, 0.005) (printed)
  float thin_run = 0.0f;  // min(thin, 1)
  float base_run = 0.0f;  // base within 0..1
  float restored = 0.0f;  // t0 within 0..1
};
ThicknessPlan thickness_plan(float t0);

}  // namespace mervane::viewer
