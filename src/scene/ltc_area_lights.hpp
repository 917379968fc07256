#pragma once
// Rectangular area lights of a Scene, kept for shading with linearly
// transformed cosines: a list of 80-byte records whose ids are their list
// positions, a 32-byte parameter block, and the lookup textures, sampler and
// layout such shading binds.
//
//   auto r = LtcRectAreaLightRenderer::create(device, cache, 16);
//   auto id = r->add_light(axis_aligned_area_light({0, 5, 0}, 2, 1, {1, 1, 1}, 3));
//   if (!id) raise(id.error());   // full list or a failed check
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::scene {

// The element of the lights storage binding.
struct RectAreaLight {
  std::array<float, 3> position{};
  float intensity = 1.0f;
  std::array<float, 3> right{1.0f, 0.0f, 0.0f};
  float width = 1.0f;
  std::array<float, 3> up{0.0f, 0.0f, 1.0f};
  float height = 1.0f;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  float power = 0.0f;
  std::array<float, 3> normal{0.0f, -1.0f, 0.0f};
  float two_sided = 0.0f;
};
static_assert(sizeof(RectAreaLight) == 80);
static_assert(offsetof(RectAreaLight, right) == 16 && offsetof(RectAreaLight, up) == 32);
static_assert(offsetof(RectAreaLight, color) == 48 && offsetof(RectAreaLight, normal) == 64);

struct LtcUniforms {
  uint32_t light_count = 0;
  uint32_t lut_size = 64;
  float global_intensity = 1.0f;
  float approximation_enabled = 1.0f;
  uint32_t sample_count = 8;  // held, read by nothing yet
  uint32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(LtcUniforms) == 32);

inline constexpr uint32_t kLtcLutSize = 64;

// Width and height at least 0.01 (NaN gives 0.01).
float clamp_area_light_side(float v);

// Facing down: right (1, 0, 0), up (0, 0, 1), normal (0, -1, 0), one-sided.
RectAreaLight axis_aligned_area_light(const std::array<float, 3>& position, float width, float height,
                                      const std::array<float, 3>& color, float intensity);
// Right and up each divided by its own length.
RectAreaLight custom_area_light(const std::array<float, 3>& position, const std::array<float, 3>& right,
                                const std::array<float, 3>& up, float width, float height,
                                const std::array<float, 3>& color, float intensity, bool two_sided);

// The first failing check's text.
std::optional<std::string> validate_rect_area_light(const RectAreaLight& light);

struct LtcRectAreaLightRenderer {
  std::vector<RectAreaLight> lights;
  uint32_t max_lights = 16;
  LtcUniforms uniforms;
  gpu::Buffer uniform_buffer;  // "LTC Uniforms"
  gpu::Texture matrix_texture;  // "LTC Matrix Texture", rgba32float, never written
  gpu::Texture scale_texture;   // "LTC Scale Texture", rg32float, never written
  gpu::Sampler sampler;         // "LTC Sampler"
  gpu::BindGroupLayout bind_group_layout;  // "LTC Rect Area Lights"

  static gpu::Expected<LtcRectAreaLightRenderer> create(gpu::PipelineCache& cache, uint32_t max_lights);

  // The new id (the old length), or the failure's text; power and normal are
  // derived from the record.
  Result<uint32_t, std::string> add_light(RectAreaLight light);
  std::optional<std::string> remove_light(uint32_t id);
  std::optional<std::string> update_light(uint32_t id, RectAreaLight light);
};

}  // namespace mervane::scene
