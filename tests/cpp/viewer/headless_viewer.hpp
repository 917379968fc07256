#pragma once
// A Viewer on the shared test device, with its pipeline cache but no window
// or surface (tests only).
#include <memory>

#include "core/gpu_context.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer::test {

inline std::unique_ptr<Viewer> headless_viewer() {
  const GpuContext& ctx = gpu_context();
  auto v = std::make_unique<Viewer>();
  v->device = ctx.device.clone();
  v->queue = ctx.queue.clone();
  v->cache = std::make_unique<gpu::PipelineCache>(v->device.clone());
  return v;
}

}  // namespace mervane::viewer::test
