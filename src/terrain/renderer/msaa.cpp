/*
 * Chooses the MSAA sample count for the terrain's colour target, checks that a set-up agrees with
 * that count, and logs the configuration as a box. supported_msaa_count reads the adapter's sample
 * counts for the format and passes them to select_msaa_count. check_msaa_invariants and
 * log_msaa_debug are given the effective count together with the counts the pipeline and
 * attachments use.
 */
#include "terrain/renderer/msaa.hpp"

#include <string>

#include "gpu/error.hpp"
#include "gpu/format_caps.hpp"
#include "gpu/names.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

bool is_rgba8(WGPUTextureFormat f) {
  return f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_RGBA8UnormSrgb;
}

// A box border line: the given corner character followed by 50 horizontal double-line characters.
std::string rule(const char* corner) {
  std::string out = corner;
  for (int i = 0; i < 50; ++i) out += "\u2550";
  return out;
}

}  // namespace

uint32_t select_msaa_count(uint32_t requested, uint32_t listed_mask, WGPUTextureFormat format) {
  // RGBA8 formats ignore the listed mask and allow only 1 and 4, while other formats always allow
  // 1. Bits outside 1, 2, 4, 8 and 16 are dropped.
  uint32_t mask = is_rgba8(format) ? (1u | 4u) : (listed_mask | 1u);
  mask &= 1u | 2u | 4u | 8u | 16u;
  auto listed = [&](uint32_t n) { return n != 0 && (n & (n - 1)) == 0 && (mask & n) != 0; };
  if (listed(requested)) return requested;
  if (listed(4)) return 4;
  // The request wins if it is an allowed power of two, then 4, then the highest allowed count. For
  // example, a mask of {1, 2, 16} with a request of 8 gives 16, and a request of 3 on RGBA8 gives
  // 4.
  for (uint32_t n = 16; n > 1; n >>= 1)
    if (listed(n)) return n;
  return 1;
}

uint32_t supported_msaa_count(uint32_t requested, WGPUTextureFormat format, WGPUAdapter adapter) {
  // RGBA8 skips the adapter query, since select_msaa_count ignores the mask for those formats.
  const uint32_t mask = is_rgba8(format) ? 0u : gpu::format_caps(adapter, format).sample_counts;
  return select_msaa_count(requested, mask, format);
}

// Checks the rules in order and returns the first broken one as its message. An effective count of
// 0 skips both attachment branches, and absent resolve or depth sample counts are not checked.
Result<void, std::string> check_msaa_invariants(const MsaaInvariants& m, WGPUTextureFormat format) {
  const std::string prefix = "MSAA invariant violated: ";
  const std::string eff = std::to_string(m.effective);
  if (is_rgba8(format) && m.effective != 1 && m.effective != 2 && m.effective != 4)
    return prefix + "effective_msaa=" + eff + " not in {1,2,4} for " + gpu::texture_format_name(format);
  if (m.pipeline != m.effective)
    return prefix + "pipeline_sample_count=" + std::to_string(m.pipeline) + " != effective_msaa=" + eff;
  if (m.effective > 1) {
    if (m.color_attachment != m.effective)
      return prefix + "color_attachment_sample_count=" + std::to_string(m.color_attachment) +
             " != effective_msaa=" + eff;
    if (!m.has_resolve) return prefix + "effective_msaa>1 but no resolve_target";
    if (m.resolve_samples && *m.resolve_samples != 1)
      return prefix + "resolve_target sample_count=" + std::to_string(*m.resolve_samples) + " != 1";
  } else if (m.effective == 1) {
    if (m.color_attachment != 1)
      return prefix + "effective_msaa=1 but color_attachment_sample_count=" + std::to_string(m.color_attachment);
    if (m.has_resolve) return prefix + "effective_msaa=1 but resolve_target exists";
  }
  if (m.depth_samples && *m.depth_samples != m.effective)
    return prefix + "depth_sample_count=" + std::to_string(*m.depth_samples) + " != effective_msaa=" + eff;
  if (m.readback != 1) return prefix + "readback_sample_count=" + std::to_string(m.readback) + " != 1";
  return {};
}

void log_msaa_debug(WGPUAdapter adapter, WGPUTextureFormat format, uint32_t requested, uint32_t effective,
                    uint32_t color_targets, bool has_resolve, uint32_t pipeline_count) {
  // Returns before querying the adapter when info logging is off.
  if (!log::enabled(log::Level::Info)) return;
  WGPUAdapterInfo info{};
  wgpuAdapterGetInfo(adapter, &info);
  const char* target = "msaa.debug";
  log::info(target, rule("\u2554"));
  log::info(target, "\u2551 MSAA Configuration Debug");
  log::info(target, rule("\u2560"));
  log::info(target, "\u2551 Backend: ", gpu::backend_name(info.backendType));
  log::info(target, "\u2551 Adapter: ", gpu::to_string(info.device));
  log::info(target, "\u2551 Driver: ", gpu::to_string(info.description), " ", gpu::to_string(info.architecture));
  log::info(target, rule("\u2560"));
  log::info(target, "\u2551 Color Format: ", gpu::texture_format_name(format));
  log::info(target, "\u2551 Depth Format: None");
  log::info(target, rule("\u2560"));
  log::info(target, "\u2551 Requested MSAA: ", requested);
  log::info(target, "\u2551 Effective MSAA: ", effective);
  log::info(target, rule("\u2560"));
  log::info(target, "\u2551 color_target.sample_count: ", color_targets);
  log::info(target, "\u2551 resolve_target.sample_count: ", has_resolve ? "Some(1)" : "None");
  log::info(target, "\u2551 depth.sample_count: None");
  log::info(target, "\u2551 pipeline.multisample.count: ", pipeline_count);
  log::info(target, rule("\u255a"));
  // Releases the members wgpuAdapterGetInfo filled in, after the lines above have used them.
  wgpuAdapterInfoFreeMembers(info);
}

}  // namespace mervane::terrain
