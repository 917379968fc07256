/*
 * Runs the queued verification captures in order: each kind indexes both the arms array and the
 * failure-prefix table, and the queue ends up empty.
 */
#include "viewer/gi_verification/capture_queue.hpp"

#include <cstdio>

#include "viewer/gi_verification/captures/captures.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

const char* capture_failure_prefix(P5CaptureKind kind) {
  constexpr const char* prefixes[] = {"[P5.1] Cornell split failed: ",
                                      "[P5.1] AO grid failed: ",
                                      "[P5.1] AO sweep failed: ",
                                      "[P5.2] SSGI Cornell capture failed: ",
                                      "[P5.2] SSGI temporal compare failed: ",
                                      "[P5.3] SSR glossy capture failed: ",
                                      "[P5.3] SSR thickness capture failed: ",
                                      "[P5.4] GI stack ablation capture failed: "};
  // Kinds of 8 or above get an empty prefix instead of reading past the table.
  const auto i = static_cast<uint8_t>(kind);
  return i < 8 ? prefixes[i] : "";
}

CaptureArms viewer_capture_arms() { return built_capture_arms(); }

void drain_capture_queue(Viewer& v, const CaptureArms& arms) {
  // Each kind is popped before its arm runs, so a capture queued by an arm is run in this same
  // drain.
  while (!v.capture_queue.empty()) {
    const P5CaptureKind kind = v.capture_queue.front();
    v.capture_queue.pop_front();
    const auto i = static_cast<uint8_t>(kind);
    // A kind out of range, or one whose std::function is empty, counts as unavailable and goes
    // through the same failure print.
    const CaptureArm* arm = i < arms.size() && arms[i] ? &arms[i] : nullptr;
    Result<void, std::string> done = arm ? (*arm)(v) : Result<void, std::string>("capture not available in this build");
    if (!done) print_line(stderr, capture_failure_prefix(kind) + done.error());
  }
}

}  // namespace mervane::viewer
