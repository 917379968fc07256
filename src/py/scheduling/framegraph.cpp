// c5_build_framegraph_report: the frame-graph demo.
#include "py/registry.hpp"
#include "scheduling/framegraph_report.hpp"

namespace mervane::py {

// Returns only the report's alias_reuse and barrier_ok flags as a dict. Unlike the other
// scheduling demos, it adds no "status" key.
MERVANE_FUNCTION_NOARGS(c5_build_framegraph_report, "") {
  scheduling::FrameGraphReport report = unwrap(scheduling::build_framegraph_report());
  PyRef dict = check(PyDict_New());
  dict_set(dict.get(), "alias_reuse", report.alias_reuse);
  dict_set(dict.get(), "barrier_ok", report.barrier_ok);
  return dict.release();
}

}  // namespace mervane::py
