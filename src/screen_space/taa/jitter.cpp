/*
 * Computes per-frame sub-pixel offsets from the base-2 and base-3 radical inverses and keeps
 * TaaJitter::offset matching enabled, frame_index and scale. Each setter changes one field, then
 * recomputes the offset.
 */
#include "screen_space/taa/jitter.hpp"

namespace mervane::taa {

float radical_inverse(uint32_t i, uint32_t base) {
  float factor = 1.0f;
  float sum = 0.0f;
  while (i > 0) {
    factor /= static_cast<float>(base);
    sum += static_cast<float>(i % base) * factor;
    i /= base;
  }
  return sum;
}

std::array<float, 2> jitter_offset(const TaaJitter& jitter, uint32_t frame) {
  // The +1 skips index 0, whose radical inverse is 0 in both bases. For example, frame 0 gives i =
  // 1, H2 = 0.5 and H3 = 1/3, so the offset is (0, -scale/6).
  const uint32_t i = frame % jitter.sequence_length + 1;
  return {jitter.scale * (radical_inverse(i, 2) - 0.5f), jitter.scale * (radical_inverse(i, 3) - 0.5f)};
}

namespace {
void refresh_offset(TaaJitter& jitter) {
  jitter.offset = jitter.enabled ? jitter_offset(jitter, jitter.frame_index) : std::array<float, 2>{0.0f, 0.0f};
}
}  // namespace

void enable_jitter(TaaJitter& jitter) {
  jitter.enabled = true;
  refresh_offset(jitter);
}

void advance_jitter(TaaJitter& jitter) {
  // A disabled jitter keeps its frame index, so enabling it again resumes the cycle where it
  // stopped.
  if (jitter.enabled) jitter.frame_index = (jitter.frame_index + 1) % jitter.sequence_length;
  refresh_offset(jitter);
}

void set_jitter_scale(TaaJitter& jitter, float s) {
  jitter.scale = s > 0.0f ? s : 0.0f;
  refresh_offset(jitter);
}

void set_jitter_enabled(TaaJitter& jitter, bool enabled) {
  jitter.enabled = enabled;
  refresh_offset(jitter);
}

}  // namespace mervane::taa
