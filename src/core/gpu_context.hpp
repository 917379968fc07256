#pragma once
// The process-wide GPU context: one instance, adapter, device ("mervane-device")
// and queue shared by every offscreen entry point. Created inside the first
// call that needs it (never at import) and kept until the process ends; a
// failed creation leaves it unset, so the next call tries again from scratch.
//
//   const GpuContext& ctx = gpu_context();   // creates it when needed
//   WGPUDevice device = ctx.device.get();   // borrowed, lives for the process
//   gpu::Device mine = ctx.device.clone();  // a handle an object keeps (Frame, Session)
//   auto pipeline = ctx.cache->render_pipeline({...});  // made once per device
//
// Failure: gpu_context() throws GpuContextError with the text "No suitable GPU
// adapter" or "request_device failed: <GPU layer's text>". At the Python
// boundary the binding guard turns it into mervane.PanicException with that
// text (these are fatal errors, not RenderErrors): let it propagate.
//
// Back ends: MERVANE_BACKENDS (read first), else MERVANE_BACKEND; the lower-
// cased value is searched for "metal", "vulkan", "dx12", "gl", "webgpu" in
// that order and the first hit alone is used; no hit, an empty list variable
// or neither variable set: all back ends.
//
// GPU work on the context device: run it inside gpu::ErrorScope
// ("gpu/error_scope.hpp"), create objects with the helpers of
// "gpu/resources.hpp", submit with gpu::submit (never wgpuQueueSubmit
// directly: wgpu-native aborts the process on an invalid command buffer),
// take shader modules, layouts, pipelines and samplers from ctx.cache
// ("gpu/pipeline_cache.hpp"), wait with gpu::wait_idle, read pixels back
// with read_texture_tight ("core/readback.hpp"), and check format sample
// counts with gpu::format_caps(ctx.adapter.get(), format) ("gpu/format_caps.hpp").
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gpu/fork_guard.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane {

struct GpuContext {
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  std::unique_ptr<gpu::PipelineCache> cache;  // of `device`
};

// A fatal error while creating the context.
struct GpuContextError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace detail {
enum : int { kContextIncomplete = 0, kContextRunning = 1, kContextComplete = 2 };
extern std::atomic<int> g_context_state;
extern const GpuContext* g_context;
const GpuContext& gpu_context_slow();
}  // namespace detail

// The context; creates it on the calling thread when it is not complete, or
// waits for a thread that is creating it. Throws GpuContextError, or
// gpu::ForkedProcessError in a child forked after GPU use.
inline const GpuContext& gpu_context() {
  if (detail::g_context_state.load(std::memory_order_acquire) == detail::kContextComplete &&
      !gpu::forked_after_gpu_use())
    return *detail::g_context;
  return detail::gpu_context_slow();
}

// Waits until every submission made on the context device before the call
// has finished (not later ones of other threads), for as long as the driver
// makes progress; a driver that makes none for a while ends the process at
// once with one line and a non-zero status, running no exit handler
// ("core/gpu_settle.hpp"). Nothing when the context does not exist, in a
// forked child, or after the process's first settle. The process must not
// exit while the driver's threads still compile or run submitted work: exit
// handlers, some of them registered by the driver at its first shader
// compile, tear down the driver's state under them. So a program settles
// before exit(): Python from Py_AtExit, a C++ program at the end of main
// (SettleGpuAtReturn). An exit handler registered with the context calls it
// for other C++ programs, too late to be sure the driver is intact.
void settle_gpu_context() noexcept;

// The first object of a C++ program's main: settles the GPU when main
// returns, after main's other objects are gone and before exit().
struct SettleGpuAtReturn {
  SettleGpuAtReturn() = default;
  SettleGpuAtReturn(const SettleGpuAtReturn&) = delete;
  SettleGpuAtReturn& operator=(const SettleGpuAtReturn&) = delete;
  ~SettleGpuAtReturn() { settle_gpu_context(); }
};

// True once the context exists (no creation attempt).
inline bool gpu_context_ready() {
  return detail::g_context_state.load(std::memory_order_acquire) == detail::kContextComplete;
}

// The back-end set chosen by the two variables' values (null: unset or not
// valid UTF-8), as described above.
WGPUInstanceBackend backends_from_env(const char* list_value, const char* single_value);

// Reads MERVANE_BACKENDS and MERVANE_BACKEND now.
WGPUInstanceBackend backends_from_environment();

// The device limits requested from an adapter with `adapter_limits`: the
// adapter's own, with at least 8 storage buffers per shader stage.
WGPULimits context_device_limits(const WGPULimits& adapter_limits);

}  // namespace mervane
