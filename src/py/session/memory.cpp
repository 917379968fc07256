// global_memory_metrics: the process-wide tracker as a dict.
#include "py/session/memory.hpp"

#include "core/memory_tracker.hpp"
#include "py/registry.hpp"

namespace mervane::py {

// Takes one metrics() snapshot, so every value comes from the same call. Derived fields such as
// within_budget and utilization_ratio are copied as the tracker reports them, not recomputed here.
PyObject* memory_metrics_dict() {
  const MemoryMetrics m = global_memory_tracker().metrics();
  PyRef d = check(PyDict_New());
  dict_set(d.get(), "buffer_count", m.buffer_count);
  dict_set(d.get(), "texture_count", m.texture_count);
  dict_set(d.get(), "buffer_bytes", m.buffer_bytes);
  dict_set(d.get(), "texture_bytes", m.texture_bytes);
  dict_set(d.get(), "host_visible_bytes", m.host_visible_bytes);
  dict_set(d.get(), "total_bytes", m.total_bytes);
  dict_set(d.get(), "limit_bytes", m.limit_bytes);
  dict_set(d.get(), "within_budget", m.within_budget);
  dict_set(d.get(), "utilization_ratio", m.utilization_ratio);
  dict_set(d.get(), "resident_tiles", m.resident_tiles);
  dict_set(d.get(), "resident_tile_bytes", m.resident_tile_bytes);
  dict_set(d.get(), "staging_bytes_in_flight", m.staging_bytes_in_flight);
  dict_set(d.get(), "staging_ring_count", m.staging_ring_count);
  dict_set(d.get(), "staging_buffer_size", m.staging_buffer_size);
  dict_set(d.get(), "staging_buffer_stalls", m.staging_buffer_stalls);
  return d.release();
}

// A thin wrapper, so the same dict builder can also be reached through memory.hpp.
MERVANE_FUNCTION_NOARGS(global_memory_metrics, "Get global GPU memory metrics as a dict.") {
  return memory_metrics_dict();
}

}  // namespace mervane::py
