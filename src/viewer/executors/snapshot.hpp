#pragma once
// The snapshot requests: `Snapshot` and `SnapshotWithSize`. Neither prints;
// the frame that serves the request reports it.
#include <optional>
#include <string>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// No path: "snapshot.png". A bare name (no "/" or "\") starting "p5_" goes
// to reports/p5, with ".png" appended unless it ends so. Other paths as given.
std::string snapshot_output_path(const std::optional<std::string>& path);

void execute_snapshot(Viewer& viewer, const cmd::Snapshot& command);
// Both sizes replace the configured snapshot size; one alone changes nothing.
// The path is taken unchanged.
void execute_snapshot_with_size(Viewer& viewer, const cmd::SnapshotWithSize& command);

}  // namespace mervane::viewer
