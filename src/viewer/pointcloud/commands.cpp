/*
 * Carries out the point-cloud commands on the viewer. A load builds the shared PointCloudState on
 * first use, reads the file through the loader and uploads the records into a new instance buffer,
 * and only then replaces the state's data. A clear empties the points and drops the buffer while
 * keeping the pipeline and settings. A parameter change edits the point size, visibility and
 * colour mode of an existing state. execute_point_cloud_cmd picks the handler by the variant's
 * alternative.
 */
#include "viewer/pointcloud/commands.hpp"

#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/init.hpp"
#include "viewer/pointcloud/loader.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

using pointcloud::PointCloudState;

void print_error(const std::string& message) { print_line(stderr, "[pointcloud] Error: " + message); }

void load(Viewer& v, const cmd::LoadPointCloud& c) {
  print_line(stderr, "[pointcloud] Loading: " + c.path + " (size=" + fmt::plain_f32(c.point_size) +
                         ", max=" + std::to_string(c.max_points) + ", mode=" +
                         (c.color_mode ? "Some(" + fmt::quoted(*c.color_mode) + ")" : std::string("None")) + ")");
  if (!v.point_cloud) {
    print_line(stderr, "[pointcloud] Creating PointCloudState...");
    auto state = pointcloud::create_point_cloud_state(*v.cache, v.device.get(), v.surface_config.format);
    // A failed state creation leaves point_cloud empty, so the next load tries to create it again.
    if (!state) return print_error(state.error());
    v.point_cloud = std::move(*state);
    print_line(stderr, "[pointcloud] PointCloudState created");
  }
  PointCloudState& s = *v.point_cloud;
  const PointColorMode mode = pointcloud::parse_point_color_mode(c.color_mode);
  print_line(stderr, "[pointcloud] Loading file...");
  // The device's maximum buffer size lets the loader refuse a cloud whose instance buffer could
  // never be created.
  const uint64_t max_buffer = gpu::device_limits(v.device.get()).maxBufferSize;
  auto loaded = pointcloud::load_point_cloud(c.path, c.max_points, max_buffer);
  if (!loaded) return print_error(loaded.error());
  // The buffer is created and filled before any field of the state changes. That order is what
  // lets a failed load leave the previous cloud and its settings untouched.
  auto buffer = gpu::create_buffer(v.device.get(), "PointCloud.InstanceBuffer",
                                   loaded->points.size() * sizeof(pointcloud::PointInstance),
                                   WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!buffer) return print_error(buffer.error().message);
  gpu::write_buffer(v.queue.get(), buffer->get(), 0, loaded->points.data(),
                       loaded->points.size() * sizeof(pointcloud::PointInstance));
  // The requested size is clamped to the range 0.5 to 50 before it is stored.
  s.point_size = pointcloud::clamp_point_size(c.point_size);
  s.has_rgb = loaded->has_rgb;
  s.has_intensity = loaded->has_intensity;
  s.points = std::move(loaded->points);
  s.point_count = s.points.size();
  s.bounds_min = loaded->bounds_min;
  s.bounds_max = loaded->bounds_max;
  // The loader has already shifted the points so their bounding box is centred on the origin,
  // hence a zero centre.
  s.center = {0.0f, 0.0f, 0.0f};
  s.instance_buffer = std::move(*buffer);
  s.color_mode = mode;
  print_line(stderr, "[pointcloud] Loaded " + std::to_string(s.point_count) + " points");
  print_line(stderr, "[pointcloud] Bounds: " + pointcloud::fixed_triple(s.bounds_min) + " - " + pointcloud::fixed_triple(s.bounds_max));
  print_line(stderr, "[pointcloud] Center: " + pointcloud::fixed_triple(s.center));
  print_line(stderr, "[pointcloud] Load complete, returning to render loop");
}

void clear(Viewer& v) {
  if (v.point_cloud) {
    v.point_cloud->points.clear();
    // Dropping the buffer makes drawable() false, so nothing is drawn until the next load. The
    // pipeline, bind groups, yaw, pitch, zoom and the other settings stay as they were.
    v.point_cloud->instance_buffer = {};
    v.point_cloud->point_count = 0;
  }
  print_line(stdout, "[pointcloud] Cleared");
}

void set_params(Viewer& v, const cmd::SetPointCloudParams& c) {
  // Without a state the parameters are discarded and no line is printed, yet the command still
  // counts as handled.
  if (!v.point_cloud) return;
  PointCloudState& s = *v.point_cloud;
  if (c.point_size) s.point_size = pointcloud::clamp_point_size(*c.point_size);
  if (c.visible) s.visible = *c.visible;
  // The optional is passed whole. Text that is neither "rgb" nor "intensity" switches the mode to
  // Elevation.
  if (c.color_mode) s.color_mode = pointcloud::parse_point_color_mode(c.color_mode);
  print_line(stdout, "[pointcloud] Params updated: size=" + fmt::plain_f32(s.point_size) +
                         ", visible=" + fmt::boolean(s.visible) + ", mode=" + point_color_mode_name(s.color_mode));
}

}  // namespace

bool execute_point_cloud_cmd(Viewer& v, const ViewerCmd& command) {
  if (auto* c = std::get_if<cmd::LoadPointCloud>(&command)) {
    load(v, *c);
    return true;
  }
  if (std::holds_alternative<cmd::ClearPointCloud>(command)) {
    clear(v);
    return true;
  }
  if (auto* c = std::get_if<cmd::SetPointCloudParams>(&command)) {
    set_params(v, *c);
    return true;
  }
  return false;
}

}  // namespace mervane::viewer
