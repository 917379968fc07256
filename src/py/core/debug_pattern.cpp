// render_debug_pattern_frame: the whole road from GPU to Frame in one call.
#include "core/debug_pattern.hpp"
#include "py/core/frame.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(render_debug_pattern_frame, "(width, height)", "") {
  const uint32_t width = arg<uint32_t>(a[0]);
  const uint32_t height = arg<uint32_t>(a[1]);
  const GpuContext& ctx = gpu_context();
  auto frame = render_debug_pattern(ctx, width, height);
  if (!frame) raise_runtime_error("failed to render debug pattern: " + frame.error());
  return new_frame_object(std::move(frame).value());
}

}  // namespace mervane::py
