#pragma once
// The GPU layer's error value: a message in the GPU layer's own words
// ("Validation Error\n\nCaused by: ..."), or one of ours naming the label and
// the sizes ("texture \"scene-color\" 70000x4 exceeds the device limit 16384").
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "webgpu.h"
#include "wgpu.h"

namespace mervane::gpu {

struct Error {
  std::string message;
};

template <class T>
using Expected = Result<T, Error>;
using Status = Result<void, Error>;

// Text of a WGPUStringView (null data gives "").
inline std::string to_string(WGPUStringView s) {
  if (!s.data) return {};
  if (s.length == WGPU_STRLEN) return std::string(s.data);
  return std::string(s.data, s.length);
}

// A view of `s` for descriptor fields; `s` must outlive the call.
inline WGPUStringView sv(std::string_view s) { return WGPUStringView{s.data(), s.size()}; }

}  // namespace mervane::gpu
