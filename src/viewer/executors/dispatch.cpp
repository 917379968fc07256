#include "viewer/executors/dispatch.hpp"

#include "viewer/executors/snapshot.hpp"
#include "viewer/init.hpp"
#include "viewer/terrain/commands.hpp"

namespace mervane::viewer {

bool execute_viewer_command(Viewer& viewer, const ViewerCmd& command) {
  if (const auto* c = std::get_if<cmd::Snapshot>(&command)) {
    execute_snapshot(viewer, *c);
    return true;
  }
  if (const auto* c = std::get_if<cmd::SnapshotWithSize>(&command)) {
    execute_snapshot_with_size(viewer, *c);
    return true;
  }
  return terrain_scene::execute_terrain_command(viewer, command);
}

}  // namespace mervane::viewer
