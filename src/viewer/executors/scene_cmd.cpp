#include "viewer/executors/scene_cmd.hpp"

#include "viewer/executors/snapshot.hpp"

namespace mervane::viewer {

bool execute_scene_cmd(Viewer& viewer, const ViewerCmd& command) {
  if (const auto* c = std::get_if<cmd::Snapshot>(&command)) {
    execute_snapshot(viewer, *c);
    return true;
  }
  return false;
}

}  // namespace mervane::viewer
