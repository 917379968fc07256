/*
 * Keeps a Scene's rectangular area lights as a list whose ids are list positions, plus the GPU
 * objects their shading binds. The factory helpers clamp the sides, and custom_area_light also
 * normalises the axes. validate_rect_area_light rejects bad records, and add_light and
 * update_light derive power and normal only after that check passes. create makes the uniform
 * buffer, two 64 x 64 lookup textures, a linear sampler and a five-entry layout, and moves them
 * into the renderer only once every step has succeeded.
 */
#include "scene/ltc_area_lights.hpp"

#include <algorithm>
#include <cmath>

#include "gpu/resources.hpp"

namespace mervane::scene {

namespace {

using Vec3 = std::array<float, 3>;

// Right-handed cross product: right (1, 0, 0) and up (0, 0, 1) give (0, -1, 0), the default
// downward normal.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 scaled(const Vec3& v, float k) { return {v[0] * k, v[1] * k, v[2] * k}; }

// A zero vector stays zero (and then fails the parallel test) instead of
// turning into NaN.
Vec3 unit(const Vec3& v) {
  const float len = length(v);
  return len > 0.0f ? scaled(v, 1.0f / len) : Vec3{0.0f, 0.0f, 0.0f};
}

constexpr float kPiF = 3.1415927f;

}  // namespace

// The NaN test is needed because std::max(NaN, 0.01f) returns its first argument, so a NaN side
// would pass through unchanged; 0.005 becomes 0.01 and 3 stays 3.
float clamp_area_light_side(float v) { return std::isnan(v) ? 0.01f : std::max(v, 0.01f); }

RectAreaLight axis_aligned_area_light(const Vec3& position, float width, float height, const Vec3& color,
                                      float intensity) {
  // Right, up, normal and two_sided keep their defaults; power stays 0 until add_light or
  // update_light derives it.
  return {.position = position,
          .intensity = intensity,
          .width = clamp_area_light_side(width),
          .height = clamp_area_light_side(height),
          .color = color};
}

RectAreaLight custom_area_light(const Vec3& position, const Vec3& right, const Vec3& up, float width, float height,
                                const Vec3& color, float intensity, bool two_sided) {
  return {.position = position,
          .intensity = intensity,
          .right = unit(right),
          .width = clamp_area_light_side(width),
          .up = unit(up),
          .height = clamp_area_light_side(height),
          .color = color,
          .two_sided = two_sided ? 1.0f : 0.0f};
}

std::optional<std::string> validate_rect_area_light(const RectAreaLight& l) {
  if (l.width <= 0.0f) return "Light width must be positive";
  if (l.height <= 0.0f) return "Light height must be positive";
  if (l.intensity <= 0.0f) return "Light intensity must be positive";
  // For unit axes the cross length is the sine of their angle, so axes within about 0.001 radians
  // of parallel or antiparallel fail, and so does a zeroed axis.
  if (length(cross(l.right, l.up)) < 0.001f) return "Right and up vectors cannot be parallel";
  return std::nullopt;
}

namespace {
void finish_record(RectAreaLight& l) {
  // Power is pi times area times intensity: a 2 x 1 light of intensity 3 gets about 18.85.
  l.power = kPiF * l.height * l.width * l.intensity;
  l.normal = unit(cross(l.right, l.up));
}
}  // namespace

Result<uint32_t, std::string> LtcRectAreaLightRenderer::add_light(RectAreaLight light) {
  // The limit is checked before validation, so a full list reports the limit even for an invalid
  // record.
  if (lights.size() >= max_lights) return "Maximum number of lights (" + std::to_string(max_lights) + ") exceeded";
  if (auto e = validate_rect_area_light(light)) return *e;
  finish_record(light);
  // The id is the length before the push: with three lights stored, the new one gets id 3.
  const auto id = static_cast<uint32_t>(lights.size());
  lights.push_back(light);
  uniforms.light_count = static_cast<uint32_t>(lights.size());
  return id;
}

std::optional<std::string> LtcRectAreaLightRenderer::remove_light(uint32_t id) {
  if (id >= lights.size()) return "Light index out of bounds";
  // Erasing shifts every later light down one place, so each of their ids drops by one.
  lights.erase(lights.begin() + id);
  uniforms.light_count = static_cast<uint32_t>(lights.size());
  return std::nullopt;
}

std::optional<std::string> LtcRectAreaLightRenderer::update_light(uint32_t id, RectAreaLight light) {
  if (id >= lights.size()) return "Light index out of bounds";
  if (auto e = validate_rect_area_light(light)) return e;
  finish_record(light);
  // The count is unchanged, so uniforms.light_count needs no update here.
  lights[id] = light;
  return std::nullopt;
}

gpu::Expected<LtcRectAreaLightRenderer> LtcRectAreaLightRenderer::create(gpu::PipelineCache& cache,
                                                                         uint32_t max_lights) {
  const WGPUDevice device = cache.device().get();
  LtcRectAreaLightRenderer out;
  out.max_lights = max_lights;
  auto ubo = gpu::create_buffer(device, "LTC Uniforms", sizeof(LtcUniforms),
                                WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();
  const auto usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;
  auto matrix = gpu::create_texture(device, {.label = "LTC Matrix Texture", .width = kLtcLutSize,
                                             .height = kLtcLutSize, .format = WGPUTextureFormat_RGBA32Float,
                                             .usage = usage});
  if (!matrix) return matrix.error();
  auto scale = gpu::create_texture(device, {.label = "LTC Scale Texture", .width = kLtcLutSize,
                                            .height = kLtcLutSize, .format = WGPUTextureFormat_RG32Float,
                                            .usage = usage});
  if (!scale) return scale.error();
  // lod_max 0 keeps every lookup on mip level 0.
  auto sampler = cache.sampler({.label = "LTC Sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .lod_max = 0.0f});
  if (!sampler) return sampler.error();
  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  constexpr WGPUShaderStage kFsCs = WGPUShaderStage_Fragment | WGPUShaderStage_Compute;
  // Bindings 0 and 1, the light list and the parameter block, are visible to compute and fragment
  // stages; the two textures and the sampler only to fragments.
  auto layout = cache.bind_group_layout(
      {"LTC Rect Area Lights",
       {{.binding = 0, .visibility = kFsCs, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = 1, .visibility = kFsCs, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 2, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 3, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 4, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!layout) return layout.error();
  // Handles move into out only after every creation step succeeded; an early return above leaves
  // out untouched.
  out.uniform_buffer = std::move(ubo).value();
  out.matrix_texture = std::move(matrix).value();
  out.scale_texture = std::move(scale).value();
  out.sampler = std::move(sampler).value();
  out.bind_group_layout = std::move(layout).value();
  return out;
}

}  // namespace mervane::scene
