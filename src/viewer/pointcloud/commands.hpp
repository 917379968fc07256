#pragma once
// The point-cloud commands: LoadPointCloud, ClearPointCloud and
// SetPointCloudParams on the viewer's `point_cloud`.
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer {

struct Viewer;

// True for the three point-cloud commands (executed, whatever the outcome),
// false with no effect for any other command. A failed load prints one
// "[pointcloud] Error: " line and leaves the cloud, its point size, colour
// mode and data flags as they were.
bool execute_point_cloud_cmd(Viewer& viewer, const ViewerCmd& command);

}  // namespace mervane::viewer
