/*
 * Creates the wgpu-native instance, adapter and device, and turns their asynchronous requests,
 * buffer mappings and queue waits into blocking calls. Each request passes a State to a C callback
 * through userdata1. The callback fills in the status, handle and message, then sets an atomic
 * done flag with release order; the caller waits for that flag with acquire order before reading
 * the rest. Every device gets on_uncaptured_error and on_device_lost. The first updates a
 * process-wide counter and a last-message string, which uncaptured_error_count and
 * last_uncaptured_error read. Creation and mapping call check_not_forked first, and
 * create_instance records the lineage's first GPU use.
 */
#include "gpu/device.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gpu/fork_guard.hpp"
#include "util/log.hpp"

namespace mervane::gpu {
namespace {

constexpr const char* kLogTarget = "mervane::gpu";

// Counted with relaxed order: only the total is read, and no other data is published through it.
std::atomic<uint64_t> g_uncaptured{0};
std::mutex g_last_mutex;
// Guarded by g_last_mutex because callbacks may write it while a reader copies it.
std::string g_last_uncaptured;

// Any other type, NoError included, is named "unknown" in the log and stderr line.
const char* error_type_name(WGPUErrorType t) {
  switch (t) {
    case WGPUErrorType_Validation: return "validation";
    case WGPUErrorType_OutOfMemory: return "out-of-memory";
    case WGPUErrorType_Internal: return "internal";
    default: return "unknown";
  }
}

// Runs with no exception allowed out: the callback is called from C.
void on_uncaptured_error(WGPUDevice const*, WGPUErrorType type, WGPUStringView message, void* prefix,
                         void*) noexcept {
  // If to_string or logging throws, the error may go uncounted or unrecorded, but the exception
  // never escapes into C.
  try {
    std::string text = to_string(message);
    g_uncaptured.fetch_add(1, std::memory_order_relaxed);
    log::error(kLogTarget, "uncaptured ", error_type_name(type), " error: ", text);
    // prefix is the DeviceRequest's error_print_prefix, passed through userdata1; the line is
    // flushed at once.
    if (prefix) {
      std::fprintf(stderr, "%s%s: %s\n", static_cast<const char*>(prefix), error_type_name(type), text.c_str());
      std::fflush(stderr);
    }
    // The text is moved in only after logging and printing have used it.
    std::lock_guard lock(g_last_mutex);
    g_last_uncaptured = std::move(text);
  } catch (...) {
  }
}

void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void*, void*) noexcept {
  // Destroyed and CallbackCancelled are not logged as losses.
  if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled) return;
  try {
    log::warn(kLogTarget, "device lost (reason ", static_cast<int>(reason), "): ", to_string(message));
  } catch (...) {
  }
}

// Waits for a callback that wgpu-native normally runs inside the request
// itself; otherwise processes the instance's events until it has run.
template <class Done>
void wait_until(WGPUInstance instance, Done done) {
  // Backoff: the pause goes 50, 100, 200 µs and so on, doubling while under 5 ms, so it settles at
  // 6.4 ms (3.2 ms doubles once more).
  auto pause = std::chrono::microseconds(50);
  while (!done()) {
    if (instance) wgpuInstanceProcessEvents(instance);
    // Checking again after processing events skips a sleep when the processing itself ran the
    // callback.
    if (done()) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
}

}  // namespace

Instance create_instance(WGPUInstanceBackend backends) {
  check_not_forked();
  note_gpu_use();
  WGPUInstanceExtras extras{};
  // InstanceExtras is a wgpu-native extension value, cast to the standard enum type.
  extras.chain.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras);
  extras.backends = backends;
  extras.flags = WGPUInstanceFlag_Empty;
  extras.dx12ShaderCompiler = WGPUDx12Compiler_Fxc;
  extras.gles3MinorVersion = WGPUGles3MinorVersion_Automatic;
  WGPUInstanceDescriptor desc{};
  desc.nextInChain = &extras.chain;
  return Instance(wgpuCreateInstance(&desc));
}

Expected<Adapter> request_adapter(WGPUInstance instance, WGPUPowerPreference power, bool force_fallback) {
  check_not_forked();
  // State lives on this stack frame; wait_until returns only after the callback has set done, so
  // the callback never runs after the frame is gone.
  struct State {
    std::atomic<bool> done{false};
    WGPURequestAdapterStatus status = WGPURequestAdapterStatus_Error;
    WGPUAdapter adapter = nullptr;
    std::string message;
  } st;
  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Core;
  options.powerPreference = power;
  options.forceFallbackAdapter = force_fallback;
  options.backendType = WGPUBackendType_Undefined;
  options.compatibleSurface = nullptr;
  WGPURequestAdapterCallbackInfo cb{};
  // AllowProcessEvents lets the callback run inside wgpuInstanceProcessEvents, which wait_until
  // calls.
  cb.mode = WGPUCallbackMode_AllowProcessEvents;
  cb.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* u1,
                   void*) noexcept {
    auto* s = static_cast<State*>(u1);
    s->status = status;
    s->adapter = adapter;
    s->message = to_string(message);
    s->done.store(true, std::memory_order_release);
  };
  cb.userdata1 = &st;
  wgpuInstanceRequestAdapter(instance, &options, cb);
  wait_until(instance, [&] { return st.done.load(std::memory_order_acquire); });
  // A success status with a null adapter still counts as failure; an adapter delivered with a
  // failure status is released so it is not leaked. The message may be empty.
  if (st.status != WGPURequestAdapterStatus_Success || !st.adapter) {
    if (st.adapter) wgpuAdapterRelease(st.adapter);
    return Error{st.message};
  }
  return Adapter(st.adapter);
}

Expected<Device> request_device(WGPUAdapter adapter, const DeviceRequest& request) {
  check_not_forked();
  struct State {
    std::atomic<bool> done{false};
    WGPURequestDeviceStatus status = WGPURequestDeviceStatus_Error;
    WGPUDevice device = nullptr;
    std::string message;
  } st;
  WGPUDeviceDescriptor desc{};
  // The view points into request.label, which stays alive for the whole call.
  desc.label = sv(request.label);
  desc.requiredFeatureCount = request.features.size();
  desc.requiredFeatures = request.features.data();
  desc.requiredLimits = request.limits;
  // AllowSpontaneous lets device loss be reported at any time, so both handlers use only their
  // arguments and globals.
  desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
  desc.deviceLostCallbackInfo.callback = on_device_lost;
  desc.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;
  // The const_cast only fits the void* slot; the callback reads the text and never writes it.
  desc.uncapturedErrorCallbackInfo.userdata1 = const_cast<char*>(request.error_print_prefix);
  WGPURequestDeviceCallbackInfo cb{};
  cb.mode = WGPUCallbackMode_AllowProcessEvents;
  cb.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* u1,
                   void*) noexcept {
    auto* s = static_cast<State*>(u1);
    s->status = status;
    s->device = device;
    s->message = to_string(message);
    s->done.store(true, std::memory_order_release);
  };
  cb.userdata1 = &st;
  wgpuAdapterRequestDevice(adapter, &desc, cb);
  // The request answers inside the call in wgpu-native; there is no instance
  // to process here, so keep polling the flag.
  wait_until(nullptr, [&] { return st.done.load(std::memory_order_acquire); });
  if (st.status != WGPURequestDeviceStatus_Success || !st.device) {
    if (st.device) wgpuDeviceRelease(st.device);
    return Error{st.message};
  }
  return Device(st.device);
}

AdapterFacts adapter_facts(WGPUAdapter adapter) {
  AdapterFacts facts;
  WGPUAdapterInfo info{};
  // On failure the facts keep their defaults: empty strings, Undefined backend, Unknown type and
  // zero ids.
  if (wgpuAdapterGetInfo(adapter, &info) != WGPUStatus_Success) return facts;
  facts.name = to_string(info.device);
  facts.vendor = to_string(info.vendor);
  facts.architecture = to_string(info.architecture);
  facts.driver = to_string(info.description);
  facts.backend = info.backendType;
  facts.type = info.adapterType;
  facts.vendor_id = info.vendorID;
  facts.device_id = info.deviceID;
  // Every string has already been copied into facts before the info's storage is freed.
  wgpuAdapterInfoFreeMembers(info);
  return facts;
}

WGPULimits adapter_limits(WGPUAdapter adapter) {
  WGPULimits limits{};
  wgpuAdapterGetLimits(adapter, &limits);
  return limits;
}

WGPULimits device_limits(WGPUDevice device) {
  WGPULimits limits{};
  wgpuDeviceGetLimits(device, &limits);
  return limits;
}

bool adapter_has_feature(WGPUAdapter adapter, WGPUFeatureName feature) {
  return wgpuAdapterHasFeature(adapter, feature);
}

bool device_has_feature(WGPUDevice device, WGPUFeatureName feature) {
  return wgpuDeviceHasFeature(device, feature);
}

void wait_idle(WGPUDevice device) {
  if (forked_after_gpu_use()) return;  // nothing submitted here can finish
  // A blocking poll waits for every submission made before it.
  wgpuDevicePoll(device, true, nullptr);
}

bool queue_empty(WGPUDevice device) {
  // wgpu-native returns a one-byte bool where the header declares the 32-bit
  // WGPUBool: only the low byte is defined.
  return (wgpuDevicePoll(device, false, nullptr) & 0xFFu) != 0;
}

MapOutcome map_buffer(WGPUDevice device, WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size) {
  check_not_forked();
  // Shared by this call and the callback; the last of the two frees it, so a
  // callback that runs after the call has given up writes to live memory.
  struct State {
    std::atomic<int> holders{2};
    std::atomic<bool> done{false};
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
    std::string message;
    void drop() {
      if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
  };
  auto* st = new State;
  WGPUBufferMapCallbackInfo cb{};
  cb.mode = WGPUCallbackMode_AllowProcessEvents;
  cb.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* u1, void*) noexcept {
    auto* s = static_cast<State*>(u1);
    s->status = status;
    try {
      // A throwing to_string is ignored so that done is still set and this holder is still
      // dropped.
      s->message = to_string(message);
    } catch (...) {
    }
    s->done.store(true, std::memory_order_release);
    s->drop();
  };
  cb.userdata1 = st;
  wgpuBufferMapAsync(buffer, mode, offset, size, cb);
  // The callback runs inside a device poll once the mapping is ready; two
  // blocking polls settle every mapping of work already submitted.
  for (int i = 0; i < 2 && !st->done.load(std::memory_order_acquire); ++i) wgpuDevicePoll(device, true, nullptr);
  MapOutcome out;
  // After two blocking polls without the callback, the mapping is cancelled; the callback's own
  // hold keeps State alive for it if it runs later.
  if (!st->done.load(std::memory_order_acquire)) {
    out.kind = MapOutcome::Kind::NoCallback;
    wgpuBufferUnmap(buffer);  // cancels the pending mapping
  } else if (st->status == WGPUMapAsyncStatus_Success) {
    out.kind = MapOutcome::Kind::Mapped;
  } else {
    out.kind = MapOutcome::Kind::Failed;
    out.message = st->message;
  }
  // Drops this call's hold only after reading status and message; whichever of this drop and the
  // callback's comes second deletes State.
  st->drop();
  return out;
}

// Relaxed load: a snapshot of the count that orders no other data.
uint64_t uncaptured_error_count() { return g_uncaptured.load(std::memory_order_relaxed); }

std::string last_uncaptured_error() {
  std::lock_guard lock(g_last_mutex);
  return g_last_uncaptured;
}

}  // namespace mervane::gpu
