/*
 * Turns the snapshot commands into a pending request on the viewer: the plain command maps its
 * optional path through snapshot_output_path, while the sized one may first replace the configured
 * snapshot size.
 */
#include "viewer/executors/snapshot.hpp"

#include <filesystem>

#include "viewer/init.hpp"

namespace mervane::viewer {

std::string snapshot_output_path(const std::optional<std::string>& path) {
  if (!path) return "snapshot.png";
  const std::string& p = *path;
  // A separator anywhere means the caller chose the location; e.g. "p5_a" gives
  // reports/p5/p5_a.png (native separators), while "out/p5_a" stays as it is.
  if (p.find_first_of("/\\") != std::string::npos || !p.starts_with("p5_")) return p;
  const std::string name = p.ends_with(".png") ? p : p + ".png";
  return (std::filesystem::path("reports") / "p5" / name).string();
}

void execute_snapshot(Viewer& v, const cmd::Snapshot& command) {
  v.snapshot_request = snapshot_output_path(command.path);
}

void execute_snapshot_with_size(Viewer& v, const cmd::SnapshotWithSize& command) {
  if (command.width && command.height) {
    v.config.snapshot_width = *command.width;
    v.config.snapshot_height = *command.height;
  }
  v.snapshot_request = command.path;
}

}  // namespace mervane::viewer
