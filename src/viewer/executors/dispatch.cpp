#include "viewer/executors/dispatch.hpp"

#include "viewer/executors/scene_cmd.hpp"
#include "viewer/executors/snapshot.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {

bool execute_viewer_command(Viewer& viewer, const ViewerCmd& command) {
  if (execute_scene_cmd(viewer, command)) return true;
  if (const auto* c = std::get_if<cmd::SnapshotWithSize>(&command)) {
    execute_snapshot_with_size(viewer, *c);
    return true;
  }
  return false;
}

}  // namespace mervane::viewer
