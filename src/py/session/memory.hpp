#pragma once
// The process-wide memory tracker as a new dict of its fifteen counters,
// in their fixed order.
#include <Python.h>

namespace mervane::py {

PyObject* memory_metrics_dict();

}  // namespace mervane::py
