/*
 * Offers one command to each executor in a fixed order, the GI executor first and the point-cloud
 * executor last, and stops at the first executor that reports it handled.
 */
#include "viewer/executors/dispatch.hpp"

#include "viewer/executors/gi_cmd.hpp"
#include "viewer/executors/ipc_cmd.hpp"
#include "viewer/executors/oit_taa_cmd.hpp"
#include "viewer/executors/picking_cmd.hpp"
#include "viewer/executors/scene_cmd.hpp"
#include "viewer/executors/vector_overlay_cmd.hpp"
#include "viewer/labels/commands.hpp"
#include "viewer/pointcloud/commands.hpp"
#include "viewer/terrain/commands.hpp"

namespace mervane::viewer {

// Each executor sees the same command object, and earlier ones take precedence, so reordering
// these lines changes which executor handles an alternative that two of them accept.
void execute_viewer_cmd(Viewer& viewer, ViewerCmd command) {
  if (execute_gi_cmd(viewer, command)) return;
  if (execute_scene_cmd(viewer, command)) return;
  if (execute_oit_taa_cmd(viewer, command)) return;
  if (terrain_scene::execute_terrain_command(viewer, command)) return;
  if (execute_vector_overlay_cmd(viewer, command)) return;
  if (execute_picking_cmd(viewer, command)) return;
  if (execute_label_cmd(viewer, command)) return;
  if (execute_ipc_cmd(viewer, command)) return;
  // This executor gets whatever the others declined, and its result is ignored, so a command it
  // also declines ends here.
  execute_point_cloud_cmd(viewer, command);
}

}  // namespace mervane::viewer
