#include "gpu/error_scope.hpp"

#include <atomic>
#include <string>

namespace mervane::gpu {
namespace {

// Pushed outermost first; popped in reverse. (wgpu-native has no scope for
// internal errors: those reach the uncaptured-error callback.)
constexpr WGPUErrorFilter kFilters[] = {WGPUErrorFilter_OutOfMemory, WGPUErrorFilter_Validation};

struct PopState {
  std::atomic<bool> done{false};
  WGPUPopErrorScopeStatus status = WGPUPopErrorScopeStatus_Error;
  WGPUErrorType type = WGPUErrorType_NoError;
  std::string message;
};

void on_pop(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* u1, void*) noexcept {
  auto* s = static_cast<PopState*>(u1);
  s->status = status;
  s->type = type;
  try {
    s->message = to_string(message);
  } catch (...) {
  }
  s->done.store(true, std::memory_order_release);
}

// One pop; wgpu-native answers inside the call, a poll settles the rest.
std::optional<Error> pop_one(WGPUDevice device) {
  PopState st;
  WGPUPopErrorScopeCallbackInfo cb{};
  cb.mode = WGPUCallbackMode_AllowProcessEvents;
  cb.callback = on_pop;
  cb.userdata1 = &st;
  wgpuDevicePopErrorScope(device, cb);
  for (int i = 0; i < 4 && !st.done.load(std::memory_order_acquire); ++i) wgpuDevicePoll(device, false, nullptr);
  if (!st.done.load(std::memory_order_acquire)) return std::nullopt;
  if (st.status != WGPUPopErrorScopeStatus_Success) return std::nullopt;
  if (st.type == WGPUErrorType_NoError) return std::nullopt;
  return Error{st.message.empty() ? std::string("GPU error") : st.message};
}

}  // namespace

ErrorScope::ErrorScope(WGPUDevice device) : device_(device) {
  for (WGPUErrorFilter f : kFilters) wgpuDevicePushErrorScope(device_, f);
}

ErrorScope::~ErrorScope() {
  if (open_) (void)finish();
}

std::optional<Error> ErrorScope::finish() {
  if (!open_) return std::nullopt;
  open_ = false;
  std::optional<Error> first;
  for (size_t i = 0; i < std::size(kFilters); ++i) {
    std::optional<Error> e = pop_one(device_);
    if (e && !first) first = std::move(e);
  }
  return first;
}

}  // namespace mervane::gpu
