#pragma once
// The GPU tracers' common ending: a zero side gives the empty image at once;
// sides above the device limit raise ValueError before any GPU object is
// made; a GPU failure (including a missing adapter) gives the fallback
// gradient and one line "<function>: GPU render failed, returning the
// fallback image: <cause>" on standard error.
#include <cstdint>
#include <functional>
#include <string>

#include "core/gpu_context.hpp"
#include "path_tracing/image.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

using GpuRender = std::function<Result<path_tracing::Rgba8, std::string>(const GpuContext&)>;

// A new (height, width, 4) uint8 array.
PyObject* render_or_fallback(const char* function, uint32_t width, uint32_t height, const GpuRender& render);

}  // namespace mervane::py
