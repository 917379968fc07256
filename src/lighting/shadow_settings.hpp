#pragma once
// Shadow-map settings: the technique names, the checked record and the
// memory estimate of the shadow map.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace mervane::lighting {

// One enum for the lighting settings and the terrain renderer.
enum class ShadowTechnique : uint32_t {
  Hard = 0,
  PCF = 1,
  PCSS = 2,
  VSM = 3,
  EVSM = 4,
  MSM = 5,
  CSM = 6,
};

// Exact, case-sensitive match of "Hard", "PCF", "PCSS", "VSM", "EVSM", "MSM", "CSM".
std::optional<ShadowTechnique> parse_shadow_technique(std::string_view name);
const char* shadow_technique_name(ShadowTechnique t);
// VSM, EVSM and MSM.
bool is_moment_technique(ShadowTechnique t);
// A technique stored as a number (uniforms, renderer state); 7 and above
// read back as PCF.
ShadowTechnique shadow_technique_from_value(uint32_t value);

struct ShadowSettings {
  std::string technique = "PCF";
  uint32_t map_res = 2048;
  float bias = 0.002f;
  float normal_bias = 0.5f;
  float softness = 1.25f;
  float pcss_blocker_radius = 0.03f;
  float pcss_filter_radius = 0.06f;
  float light_size = 0.25f;
  float moment_bias = 0.0005f;
};

// The validated settings as the shaders read them.
struct ShadowRecord {
  uint32_t technique = 0;
  uint32_t map_res = 0;
  float bias = 0.0f;
  float normal_bias = 0.0f;
  float softness = 0.0f;
  float pcss_blocker_radius = 0.0f;
  float pcss_filter_radius = 0.0f;
  float light_size = 0.0f;
  float moment_bias = 0.0f;
  uint32_t _pad[3] = {0, 0, 0};
};

static_assert(sizeof(ShadowRecord) == 48);
static_assert(offsetof(ShadowRecord, bias) == 8);
static_assert(offsetof(ShadowRecord, moment_bias) == 32);
static_assert(offsetof(ShadowRecord, _pad) == 36);

inline constexpr uint32_t kMaxShadowMapRes = 4096;

// The first failing check as its message (a ValueError in Python).
Result<ShadowRecord, std::string> validate_shadow_settings(const ShadowSettings& s);

// Estimated shadow-map memory in MiB; validates first.
Result<double, std::string> shadow_memory_mb(const ShadowSettings& s);

}  // namespace mervane::lighting
