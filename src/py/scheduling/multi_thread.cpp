// c6_mt_record_demo: command recording on worker threads.
#include "core/gpu_context.hpp"
#include "py/registry.hpp"
#include "scheduling/multi_thread.hpp"

namespace mervane::py {

// The result is checked here rather than through unwrap. A failed run raises RuntimeError with its
// error value.
MERVANE_FUNCTION_NOARGS(c6_mt_record_demo, "") {
  const GpuContext& ctx = gpu_context();
  auto result = scheduling::run_mt_record_demo(ctx.device, ctx.queue);
  if (!result) raise_runtime_error(result.error());
  PyRef dict = check(PyDict_New());
  dict_set(dict.get(), "thread_count", result.value().thread_count);
  // Here "status" comes from the demo result rather than being a fixed string.
  dict_set(dict.get(), "status", result.value().status);
  return dict.release();
}

}  // namespace mervane::py
