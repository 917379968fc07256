#pragma once
// The fixed three-pass frame graph ("g_buffer", "lighting", "post") built,
// compiled and checked for the report of c5_build_framegraph_report.
#include "scheduling/framegraph_impl.hpp"
#include "util/error.hpp"

namespace mervane::scheduling {

struct FrameGraphReport {
  bool alias_reuse = false;  // the aliasing plan reuses memory
  bool barrier_ok = false;   // the barrier plan passed check_barriers
};

// The demo graph, uncompiled.
FrameGraph build_demo_framegraph();

// Builds and compiles the demo graph; a compile failure is returned as is.
Result<FrameGraphReport> build_framegraph_report();

}  // namespace mervane::scheduling
