// c7_async_compute_demo: the compute-pass scheduler's statistics.
#include "core/gpu_context.hpp"
#include "py/registry.hpp"
#include "scheduling/async_compute.hpp"

namespace mervane::py {

// The dict copies four counters from the stats record. The demo runs against the shared pipeline
// cache and queue, and "status" is always the constant "ok", written only after the demo result
// has been unwrapped.
MERVANE_FUNCTION_NOARGS(c7_async_compute_demo, "") {
  const GpuContext& ctx = gpu_context();
  scheduling::AsyncComputeStats stats = unwrap(scheduling::run_async_compute_demo(*ctx.cache, ctx.queue));
  PyRef dict = check(PyDict_New());
  dict_set(dict.get(), "total_passes", stats.total_passes);
  dict_set(dict.get(), "completed_passes", stats.completed_passes);
  dict_set(dict.get(), "failed_passes", stats.failed_passes);
  dict_set(dict.get(), "total_workgroups", stats.total_workgroups);
  dict_set(dict.get(), "status", std::string("ok"));
  return dict.release();
}

}  // namespace mervane::py
