#pragma once
// Point and spot lights of a Scene: a list of at most 64 64-byte light records
// with stable integer ids, the 192-byte uniform block the lighting shader
// reads, and the deferred, forward and shadow-depth pipelines built on enable.
//
//   auto r = PointSpotLightRenderer::create(*s.cache, 32);
//   std::optional<uint32_t> id = r->add_light(point_light({0, 5, 0}, {1, 1, 1}, 2.0f, 10.0f));
//   r->remove_light(*id);
//   r->render(queue, pass, view, proj);   // uploads; draws once bind groups exist
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::scene {

inline constexpr uint32_t kMaxPointSpotLights = 64;
inline constexpr uint32_t kLightTypePoint = 0;
inline constexpr uint32_t kLightTypeSpot = 1;
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kPi = 3.1415927f;

// Mirrors the shader's `Light`.
struct PointSpotLight {
  std::array<float, 3> position{};
  uint32_t light_type = kLightTypePoint;
  std::array<float, 3> direction{0.0f, -1.0f, 0.0f};
  float range = 10.0f;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  float inner_cone_angle = 0.0f;  // full angles in radians
  float outer_cone_angle = 0.0f;
  float penumbra_softness = 1.0f;
  float shadow_enabled = 1.0f;
};
static_assert(sizeof(PointSpotLight) == 64);
static_assert(offsetof(PointSpotLight, direction) == 16 && offsetof(PointSpotLight, color) == 32);
static_assert(offsetof(PointSpotLight, inner_cone_angle) == 48 && offsetof(PointSpotLight, shadow_enabled) == 60);

// Mirrors `PointSpotLightUniforms` (176 bytes) plus 16 trailing zero bytes.
struct PointSpotLightUniforms {
  Mat4 view_matrix = mat4_identity();
  Mat4 proj_matrix = mat4_identity();
  std::array<float, 3> ambient_color{0.2f, 0.2f, 0.3f};
  float ambient_intensity = 0.3f;
  uint32_t active_light_count = 0;
  uint32_t max_lights = 0;
  uint32_t shadow_quality = 2;
  uint32_t debug_mode = 0;
  float shadow_bias = 0.001f;
  float shadow_normal_bias = 0.01f;
  float shadow_softness = 0.5f;
  float pad0 = 0.0f;
  std::array<float, 4> trailing{};
};
static_assert(sizeof(PointSpotLightUniforms) == 192);
static_assert(offsetof(PointSpotLightUniforms, ambient_color) == 128);
static_assert(offsetof(PointSpotLightUniforms, active_light_count) == 144);
static_assert(offsetof(PointSpotLightUniforms, shadow_bias) == 160);

// Normalised, or nothing when the squared length is not > 0 (NaN included).
std::optional<std::array<float, 3>> normalized_direction(const std::array<float, 3>& v);

PointSpotLight point_light(const std::array<float, 3>& position, const std::array<float, 3>& color, float intensity,
                           float range);
// Direction normalised ((0, -1, 0) when it cannot be), cones in degrees
// stored as radians unclamped, penumbra clamped to [0.1, 5].
PointSpotLight spot_light(const std::array<float, 3>& position, const std::array<float, 3>& direction,
                          const std::array<float, 3>& color, float intensity, float range, float inner_cone_deg,
                          float outer_cone_deg, float penumbra_softness);
// The named preset at `position`; nothing for an unknown name.
std::optional<PointSpotLight> light_preset(std::string_view name, const std::array<float, 3>& position);

// Setter clamps.
float clamp_light_intensity(float v);  // max(v, 0), NaN 0
float clamp_light_range(float v);      // max(v, 0.1), NaN 0.1
float clamp_penumbra(float v);         // [0.1, 5]
// Inner then outer, each in [.., pi], outer at least inner.
std::array<float, 2> cone_angles(float inner_deg, float outer_deg);

// 'off' 0 .. 'high' 3 and 'normal' 0 .. 'show_shadows' 2.
std::optional<uint32_t> shadow_quality_code(std::string_view name);
std::optional<uint32_t> lighting_debug_code(std::string_view name);

// The list with its id map; no GPU objects.
class PointSpotLightList {
 public:
  explicit PointSpotLightList(uint32_t max_lights) : max_lights_(max_lights) {}
  std::optional<uint32_t> add(const PointSpotLight& light);  // nothing when full; no id consumed
  bool remove(uint32_t id);
  void clear();
  PointSpotLight* find(uint32_t id);
  const PointSpotLight* find(uint32_t id) const;
  const std::vector<PointSpotLight>& lights() const { return lights_; }
  uint32_t max_lights() const { return max_lights_; }

 private:
  std::vector<PointSpotLight> lights_;
  std::unordered_map<uint32_t, size_t> index_;
  uint32_t next_id_ = 0;
  uint32_t max_lights_;
};

struct PointSpotLightRenderer {
  PointSpotLightList list{0};
  PointSpotLightUniforms uniforms;
  gpu::Buffer uniform_buffer;  // "point_spot_lights_uniforms"
  gpu::Buffer light_buffer;    // "point_spot_lights_buffer", max_lights x 64 bytes
  gpu::BindGroupLayout main_layout, shadow_layout;
  gpu::RenderPipeline deferred_pipeline, forward_pipeline, shadow_pipeline;
  gpu::Sampler shadow_sampler;
  gpu::BindGroup main_bind_group, shadow_bind_group;  // filled by no operation yet
  uint32_t shadow_map_size = 1024;

  // Capacity min(max_lights, 64).
  static gpu::Expected<PointSpotLightRenderer> create(gpu::PipelineCache& cache, uint32_t max_lights);

  // Keeps `active_light_count` equal to the list length.
  std::optional<uint32_t> add_light(const PointSpotLight& light);
  bool remove_light(uint32_t id);
  void clear_lights();

  // The main-pass step: matrices into the uniforms, uniforms and lights
  // uploaded, the deferred pass drawn when both bind groups exist.
  void render(WGPUQueue queue, WGPURenderPassEncoder pass, const Mat4& view, const Mat4& proj);
};

}  // namespace mervane::scene
