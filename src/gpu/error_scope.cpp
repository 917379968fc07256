#include "gpu/error_scope.hpp"

#include <atomic>
#include <string>

#include "gpu/fork_guard.hpp"

namespace mervane::gpu {
namespace {

// Pushed outermost first; popped in reverse. (wgpu-native has no scope for
// internal errors: those reach the uncaptured-error callback.)
constexpr WGPUErrorFilter kFilters[] = {WGPUErrorFilter_OutOfMemory, WGPUErrorFilter_Validation};

// Shared by pop_one and the callback; the last of the two frees it, so a
// callback that comes after pop_one has given up writes to live memory.
struct PopState {
  std::atomic<int> holders{2};
  std::atomic<bool> done{false};
  WGPUPopErrorScopeStatus status = WGPUPopErrorScopeStatus_Error;
  WGPUErrorType type = WGPUErrorType_NoError;
  std::string message;
  void drop() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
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
  s->drop();
}

// One pop; wgpu-native answers inside the call, a poll settles the rest.
std::optional<Error> pop_one(WGPUDevice device) {
  auto* st = new PopState;
  WGPUPopErrorScopeCallbackInfo cb{};
  cb.mode = WGPUCallbackMode_AllowProcessEvents;
  cb.callback = on_pop;
  cb.userdata1 = st;
  wgpuDevicePopErrorScope(device, cb);
  for (int i = 0; i < 4 && !st->done.load(std::memory_order_acquire); ++i) wgpuDevicePoll(device, false, nullptr);
  std::optional<Error> out;
  if (st->done.load(std::memory_order_acquire) && st->status == WGPUPopErrorScopeStatus_Success &&
      st->type != WGPUErrorType_NoError)
    out = Error{st->message.empty() ? std::string("GPU error") : st->message};
  st->drop();
  return out;
}

}  // namespace

ErrorScope::ErrorScope(WGPUDevice device) : device_(device) {
  check_not_forked();  // GPU work runs inside a scope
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
