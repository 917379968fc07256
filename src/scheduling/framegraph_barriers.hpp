#pragma once
// Barrier plan of a frame graph and its independent check.
#include <string>
#include <vector>

#include "scheduling/framegraph_impl.hpp"

namespace mervane::scheduling {

// The usage a pass needs for a resource of `type`: written (anywhere in the
// pass's writes) or only read.
UsageState wanted_usage(ResourceType type, bool written);

// Walks `passes` (the pass records in execution order, `order` their ids) and
// returns the barriers each pass needs before it runs, pass by pass, in the
// order of its reads followed by its writes. Uses graph.usage_states as the
// working state (cleared first).
std::vector<ResourceBarrier> plan_barriers(FrameGraph& graph, const std::vector<PassHandle>& order,
                                           const std::vector<PassNode>& passes);

// Checks a compiled plan against its graph and returns every problem found
// (empty when the plan is sound):
//  - the order holds every pass once, each after the passes it depends on;
//  - no pass needs a texture in two different usages at once (read and
//    written as an attachment by the same pass);
//  - replaying the barriers, every access finds its resource in the usage the
//    pass wants, and every transition starts from the usage it leaves;
//  - resources that share memory are never live at the same pass and have
//    the same type.
std::vector<std::string> check_barriers(const FrameGraph& graph, const CompiledFrameGraph& compiled);

}  // namespace mervane::scheduling
