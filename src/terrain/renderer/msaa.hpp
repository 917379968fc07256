#pragma once
// The terrain frame's sample count: the effective count chosen for a colour
// format on an adapter, and the check that targets and pipeline agree.
#include <cstdint>
#include <optional>
#include <string>

#include "util/error.hpp"
#include "webgpu.h"

namespace mervane::terrain {

// Rgba8Unorm and Rgba8UnormSrgb: {1, 4}; other formats: 1 and the counts the
// adapter reports. The request when listed, else 4 when listed, else the
// largest listed count above 1, else 1.
uint32_t select_msaa_count(uint32_t requested, uint32_t listed_mask, WGPUTextureFormat format);
uint32_t supported_msaa_count(uint32_t requested, WGPUTextureFormat format, WGPUAdapter adapter);

struct MsaaInvariants {
  std::optional<uint32_t> resolve_samples;
  std::optional<uint32_t> depth_samples;
  uint32_t effective = 1;
  uint32_t pipeline = 1;
  uint32_t color_attachment = 1;
  uint32_t readback = 1;
  bool has_resolve = false;
};

// The first violated invariant as "MSAA invariant violated: ...".
Result<void, std::string> check_msaa_invariants(const MsaaInvariants& m, WGPUTextureFormat format);

// The boxed configuration report (target "msaa.debug"), written only when
// info records are let through.
void log_msaa_debug(WGPUAdapter adapter, WGPUTextureFormat format, uint32_t requested, uint32_t effective,
                    uint32_t color_targets, bool has_resolve, uint32_t pipeline_count);

}  // namespace mervane::terrain
