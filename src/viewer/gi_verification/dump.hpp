#pragma once
// The G-buffer dump: the normal and material targets and the first levels
// of the depth pyramid as PNG images in reports/p5, the pass file of the
// checks it measured and a fresh report (formats, device, shader digests).
//
//   if (auto r = dump_gbuffer(viewer); !r)
//     print_line(stderr, "[P5] dump failed: " + r.error().message());
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/error_chain.hpp"

namespace mervane::viewer {

struct Viewer;

// What the pass file states: only the checks that ran, with their values.
struct GbufferChecks {
  bool depth_min_monotone = true;
  std::optional<float> normals_len_rms;  // over drawn texels; none without geometry
  std::optional<bool> baseline_bit_identical;  // two baseline runs compared; none without the lit pass
};

// RGBA8 of a tight Rgba16Float read-back: each of R, G, B as
// trunc(clamp(v * 0.5 + 0.5, 0, 1) * 255) (NaN gives 0), alpha 255.
std::vector<uint8_t> normals_to_rgba8(std::span<const uint8_t> rgba16f, uint32_t width, uint32_t height);

// Root mean square of |n| - 1 over the drawn texels (stored RGB not the
// (0, 0, 0) clear), with n decoded from its n * 0.5 + 0.5 storage; none
// when nothing was drawn.
std::optional<float> normals_len_rms(std::span<const uint8_t> rgba16f);

// False when some level minimum exceeds the next one by more than 1e-6.
bool depth_minima_monotone(std::span<const float> level_minima);

// "depth_min_monotone = true\n", then a line per measured check.
std::string gbuffer_pass_text(const GbufferChecks& checks);

ChainResult<void> dump_gbuffer(Viewer& viewer);

}  // namespace mervane::viewer
