#include "core/gpu_context.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/gpu_settle.hpp"
#include "core/task_files.hpp"
#include "gpu/device.hpp"
#include "gpu/fork_guard.hpp"
#include "gpu/queue_write.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace mervane {
namespace detail {
std::atomic<int> g_context_state{kContextIncomplete};
const GpuContext* g_context = nullptr;
}  // namespace detail

namespace {

constexpr const char* kLogTarget = "mervane::core::gpu_context";

constexpr WGPUInstanceBackend kAllBackends = WGPUInstanceBackend_Vulkan | WGPUInstanceBackend_GL |
                                             WGPUInstanceBackend_Metal | WGPUInstanceBackend_DX12 |
                                             WGPUInstanceBackend_BrowserWebGPU;

// Full lower-casing, as far as it can produce the ASCII letters searched for:
// A-Z, KELVIN SIGN (to k) and CAPITAL I WITH DOT ABOVE (to i + U+0307). Other
// characters stay as they are; they cannot form one of the searched words.
std::u32string lower_for_search(const std::u32string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c >= U'A' && c <= U'Z') out.push_back(c - U'A' + U'a');
    else if (c == 0x212A) out.push_back(U'k');
    else if (c == 0x0130) { out.push_back(U'i'); out.push_back(0x0307); }
    else out.push_back(c);
  }
  return out;
}

WGPUInstanceBackend backends_from_value(const std::u32string& value) {
  struct Choice {
    const char32_t* word;
    WGPUInstanceBackend backend;
  };
  static constexpr Choice kChoices[] = {
      {U"metal", WGPUInstanceBackend_Metal},   {U"vulkan", WGPUInstanceBackend_Vulkan},
      {U"dx12", WGPUInstanceBackend_DX12},     {U"gl", WGPUInstanceBackend_GL},
      {U"webgpu", WGPUInstanceBackend_BrowserWebGPU},
  };
  std::u32string lower = lower_for_search(value);
  for (const Choice& c : kChoices)
    if (lower.find(c.word) != std::u32string::npos) return c.backend;
  return kAllBackends;
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::u32string> read_value(const char* raw) {
  if (!raw) return std::nullopt;
  std::u32string v;
  if (!decode_utf8(raw, v)) return std::nullopt;
  return v;
}

std::mutex g_mutex;
std::condition_variable g_changed;

// The six steps; a throw releases whatever was made so far.
GpuContext create_context() {
  WGPUInstanceBackend backends = backends_from_environment();
  log::debug(kLogTarget, "creating GPU context, back-end mask ", backends);
  gpu::Instance instance = gpu::create_instance(backends);
  if (!instance) throw GpuContextError("No suitable GPU adapter");
  auto adapter = gpu::request_adapter(instance.get(), WGPUPowerPreference_LowPower, false);
  if (!adapter) throw GpuContextError("No suitable GPU adapter");
  WGPULimits limits = context_device_limits(gpu::adapter_limits(adapter->get()));
  auto device = gpu::request_device(adapter->get(), {.label = "mervane-device", .features = {}, .limits = &limits});
  if (!device) throw GpuContextError("request_device failed: " + device.error().message);
  GpuContext ctx;
  ctx.instance = std::move(instance);
  ctx.queue = gpu::device_queue(device->get());
  ctx.device = std::move(device).value();
  ctx.cache = std::make_unique<gpu::PipelineCache>(ctx.device.clone());
  ctx.adapter = std::move(adapter).value();
  if (log::enabled(log::Level::Info)) {
    gpu::AdapterFacts f = gpu::adapter_facts(ctx.adapter.get());
    log::info(kLogTarget, "GPU context ready on ", f.name, " (", f.driver, ")");
  }
  return ctx;
}

}  // namespace

WGPUInstanceBackend backends_from_env(const char* list_value, const char* single_value) {
  if (auto v = read_value(list_value)) return backends_from_value(*v);
  if (auto v = read_value(single_value)) return backends_from_value(*v);
  return kAllBackends;
}

WGPUInstanceBackend backends_from_environment() {
  return backends_from_env(std::getenv("MERVANE_BACKENDS"), std::getenv("MERVANE_BACKEND"));
}

WGPULimits context_device_limits(const WGPULimits& adapter_limits) {
  WGPULimits l = adapter_limits;
  l.nextInChain = nullptr;
  if (l.maxStorageBuffersPerShaderStage < 8) l.maxStorageBuffersPerShaderStage = 8;
  return l;
}

void settle_gpu_context() noexcept {
  // A forked child has the device but not the driver's threads: a wait there
  // would never end.
  if (!gpu_context_ready() || gpu::forked_after_gpu_use()) return;
  // One wait per process: the exit-handler backstop does nothing after a
  // settle at the end of main or from Py_AtExit.
  static std::atomic<bool> settled{false};
  if (settled.exchange(true)) return;
  settle::settle_device_or_exit(detail::g_context->device.get(), detail::g_context->queue.get());
}

namespace detail {

const GpuContext& gpu_context_slow() {
  gpu::check_not_forked();
  {
    std::unique_lock lock(g_mutex);
    for (;;) {
      int state = g_context_state.load(std::memory_order_acquire);
      if (state == kContextComplete) return *g_context;
      if (state == kContextIncomplete) break;
      g_changed.wait(lock);
    }
    g_context_state.store(kContextRunning, std::memory_order_release);
  }
  try {
    auto* ctx = new GpuContext(create_context());  // kept until the process ends
    // A backstop for programs that do not settle before exit() themselves.
    // It runs after every exit handler registered later, the driver's among
    // them (its shader compiler registers some at the first compile), so by
    // then the driver may be torn down.
    std::atexit([] { settle_gpu_context(); });
    // What that wait reads, taken now: a process may end with no descriptor free.
    settle::keep_task_files();
    std::lock_guard lock(g_mutex);
    g_context = ctx;
    g_context_state.store(kContextComplete, std::memory_order_release);
    g_changed.notify_all();
    return *ctx;
  } catch (...) {
    std::lock_guard lock(g_mutex);
    g_context_state.store(kContextIncomplete, std::memory_order_release);
    g_changed.notify_all();
    throw;
  }
}

}  // namespace detail
}  // namespace mervane
