#pragma once
// Sub-pixel camera jitter from the Halton (2, 3) sequence. The host advances
// it once per frame, offsets its projection by 2 * offset / size in NDC and
// hands the same offset (in pixels) to the camera block and the TAA resolve.
#include <array>
#include <cstdint>

namespace mervane::taa {

struct TaaJitter {
  uint32_t frame_index = 0;      // position in the cycle
  uint32_t sequence_length = 8;  // never changed
  float scale = 1.0f;            // pixels, >= 0
  std::array<float, 2> offset{};  // pixels, each within (-scale / 2, scale / 2)
  bool enabled = false;
};

// Radical inverse of i in `base` (digits mirrored behind the point).
float radical_inverse(uint32_t i, uint32_t base);

// scale * (H2(i) - 0.5, H3(i) - 0.5) with i = frame mod sequence_length + 1.
std::array<float, 2> jitter_offset(const TaaJitter& jitter, uint32_t frame);

// Enables and sets the offset of the current frame (no advance).
void enable_jitter(TaaJitter& jitter);
// Next frame of the cycle when enabled; a disabled jitter gets a zero offset.
void advance_jitter(TaaJitter& jitter);
// scale = max(s, 0) (NaN gives 0); offset follows.
void set_jitter_scale(TaaJitter& jitter, float s);
void set_jitter_enabled(TaaJitter& jitter, bool enabled);

}  // namespace mervane::taa
