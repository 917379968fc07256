#pragma once
// The verification captures queued by the capture commands, run at the end
// of a frame after it was presented: in queue order, each failure printed on
// standard error after its kind's prefix, the next one run regardless.
//
//   CaptureArms arms = viewer_capture_arms();
//   drain_capture_queue(viewer, arms);   // capture_queue is empty afterwards
#include <array>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace mervane::viewer {

struct Viewer;
enum class P5CaptureKind : uint8_t;

// One capture: success or the error's top message.
using CaptureArm = std::function<Result<void, std::string>(Viewer&)>;
using CaptureArms = std::array<CaptureArm, 8>;  // by kind

// "[P5.1] Cornell split failed: " and the like.
const char* capture_failure_prefix(P5CaptureKind kind);

// The arms this viewer runs, by kind.
CaptureArms viewer_capture_arms();

// Removes the kinds at the front one at a time and runs their arms. A kind
// without an arm fails with "capture not available in this build".
void drain_capture_queue(Viewer& viewer, const CaptureArms& arms);

}  // namespace mervane::viewer
