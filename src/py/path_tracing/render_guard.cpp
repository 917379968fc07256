/*
 * Implements the common ending of the GPU tracers. A zero width or height returns at once without
 * touching the GPU. When no GPU context can be had, the image is checked against the CPU size
 * limit and the fallback gradient is returned. Otherwise the image is checked against the device's
 * limit before the render callback runs, and a render error also gives the fallback gradient. Each
 * fallback writes one line to standard error through report_fallback.
 */
#include "py/path_tracing/render_guard.hpp"

#include "py/errors.hpp"
#include "py/numpy.hpp"
#include "util/utf8.hpp"

namespace mervane::py {
namespace {

// The pixel vector is handed to a NumPy array shaped (height, width, 4); for a zero side the empty
// vector gives, for example, shape (0, 8, 4).
PyObject* image_array(path_tracing::Rgba8&& bytes, uint32_t width, uint32_t height) {
  return adopt_vector(std::move(bytes), {static_cast<npy_intp>(height), static_cast<npy_intp>(width), 4});
}

// WebGPU messages span several lines; the report stays on one.
std::string one_line(std::string_view text) {
  std::string out;
  // Worked example: "adapter\n   not found" becomes "adapter not found", because every run of
  // whitespace collapses to one space and leading and trailing runs are dropped.
  for (std::string_view word : text::split_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void report_fallback(const char* function, const std::string& cause) {
  const std::string line =
      std::string(function) + ": GPU render failed, returning the fallback image: " + one_line(cause) + "\n";
  // The cause goes through "%s" rather than being used as the format, so a '%' inside a message is
  // printed as it stands.
  PySys_FormatStderr("%s", line.c_str());
}

}  // namespace

PyObject* render_or_fallback(const char* function, uint32_t width, uint32_t height, const GpuRender& render) {
  if (width == 0 || height == 0) return image_array({}, width, height);

  const GpuContext* ctx = nullptr;
  try {
    ctx = &gpu_context();
  } catch (const GpuContextError& e) {
    // Without a device the fallback gradient is built on the CPU, so the CPU image limit is the
    // one checked on this path.
    if (auto problem = path_tracing::cpu_image_size_problem(width, height)) raise_value_error(*problem);
    report_fallback(function, e.what());
    return image_array(path_tracing::fallback_gradient_rgba(width, height), width, height);
  }
  if (auto problem = path_tracing::image_size_problem(ctx->device.get(), width, height)) raise_value_error(*problem);

  // Only a returned error leads to the fallback; an exception thrown inside the callback passes
  // through this function.
  auto pixels = render(*ctx);
  if (!pixels) {
    report_fallback(function, pixels.error());
    return image_array(path_tracing::fallback_gradient_rgba(width, height), width, height);
  }
  return image_array(std::move(pixels).value(), width, height);
}

}  // namespace mervane::py
