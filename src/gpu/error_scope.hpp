#pragma once
// Error scopes around one operation: validation and out-of-memory errors
// raised by the calls in between become the operation's error instead of
// reaching the uncaptured-error callback.
//
//   gpu::ErrorScope scope(device);
//   ... create objects, record, submit ...
//   if (auto e = scope.finish()) return gpu::Error{"debug pattern: " + e->message};
//
// In a child forked after GPU use the constructor throws ForkedProcessError
// ("gpu/fork_guard.hpp"): opening a scope is where GPU work refuses there.
//
// Scopes belong to the device, not the thread: keep one operation's scope on
// one thread at a time (calls from Python run under the interpreter lock).
#include <optional>

#include "gpu/error.hpp"

namespace mervane::gpu {

class ErrorScope {
 public:
  explicit ErrorScope(WGPUDevice device);
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  ~ErrorScope();  // pops the scopes if finish() was not called

  // Pops the scopes; the first error caught (validation before out-of-memory), if any.
  std::optional<Error> finish();

 private:
  WGPUDevice device_;
  bool open_ = true;
};

}  // namespace mervane::gpu
