#pragma once
// The viewer's point cloud: the 48-byte instance records, the state that
// holds them on the viewer's device, and the orbit camera it is drawn with.
//
//   auto state = create_point_cloud_state(cache, device, surface_format);
//   auto cloud = load_point_cloud(path, max_points, max_buffer_size);   // loader.hpp
//   Mat4 vp = point_cloud_view_proj(*state, w / std::max(h, 1.0f));
//   draw_point_cloud(*state, pass, queue, vp, w, h);
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer::pointcloud {

// One point as the instance buffer holds it (little-endian, 48 bytes).
struct PointInstance {
  std::array<float, 3> position{};  // (x, z, y) of the file point, recentred
  float elevation_norm = 0.5f;
  std::array<float, 3> rgb{1.0f, 1.0f, 1.0f};
  float intensity = 0.5f;
  float size = 1.0f;
  std::array<uint32_t, 3> reserved{};
};
static_assert(sizeof(PointInstance) == 48);

inline constexpr float kMinPointSize = 0.5f;
inline constexpr float kMaxPointSize = 50.0f;
float clamp_point_size(float size);

// "rgb" and "intensity" after lower-casing; anything else, or no text, is Elevation.
PointColorMode parse_point_color_mode(const std::optional<std::string>& text);

// The target a draw is for. The screen and snapshot draws of one frame are
// submitted together, so each has its own uniform buffer.
enum class PointCloudTarget : uint8_t { Screen = 0, Snapshot = 1 };

struct PointCloudState {
  std::vector<PointInstance> points;
  // By PointCloudTarget: "PointCloud.Uniforms" (96 bytes) and
  // "PointCloud.BindGroup", then the same with ".Snapshot".
  std::array<gpu::Buffer, 2> uniform_buffers;
  std::array<gpu::BindGroup, 2> bind_groups;
  gpu::RenderPipeline pipeline;  // "PointCloud.Pipeline"
  gpu::Buffer instance_buffer;   // "PointCloud.InstanceBuffer"
  uint64_t point_count = 0;
  float point_size = 2.0f;
  std::array<float, 3> bounds_min{};
  std::array<float, 3> bounds_max{};
  std::array<float, 3> center{};
  float yaw = 0.7f;
  float pitch = 0.5f;
  float zoom = 1.0f;
  bool visible = true;
  bool has_rgb = false;
  bool has_intensity = false;
  PointColorMode color_mode = PointColorMode::Elevation;

  // The state the frame draws: visible, with points and their buffer.
  bool drawable() const { return visible && point_count != 0 && instance_buffer; }
};

// The shader, layouts and pipeline from `cache` (targets of `format`), the
// uniform buffer and its bind group; every setting at its default.
Result<std::unique_ptr<PointCloudState>, std::string> create_point_cloud_state(gpu::PipelineCache& cache,
                                                                               WGPUDevice device,
                                                                               WGPUTextureFormat format);

// The orbit camera around the origin for a target of aspect `aspect`:
// distance 2 R zoom with R the largest extent (at least 100), 45 degrees
// vertical, depth 0..1 from 0.01 R to 10 R.
Mat4 point_cloud_view_proj(const PointCloudState& state, float aspect);

// Writes the target's uniform block and records one instanced draw into
// `pass`; nothing unless the state is drawable.
void draw_point_cloud(const PointCloudState& state, WGPURenderPassEncoder pass, WGPUQueue queue, const Mat4& view_proj,
                      float viewport_width, float viewport_height,
                      PointCloudTarget target = PointCloudTarget::Screen);

}  // namespace mervane::viewer::pointcloud
