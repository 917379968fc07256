#pragma once
// Building a Scene feature renderer inside an error scope: a GPU error or a
// failed creation raises RuntimeError "<Feature> setup failed: <message>"
// and nothing of the Scene changes.
#include <string>

#include "gpu/error_scope.hpp"
#include "py/errors.hpp"

namespace mervane::py {

template <class Make>
auto setup_feature(WGPUDevice device, const char* feature, Make&& make) {
  gpu::ErrorScope scope(device);
  auto made = make();
  const auto gpu_error = scope.finish();
  if (gpu_error) raise_runtime_error(std::string(feature) + " setup failed: " + gpu_error->message);
  if (!made) raise_runtime_error(std::string(feature) + " setup failed: " + made.error().message);
  return std::move(made).value();
}

}  // namespace mervane::py
