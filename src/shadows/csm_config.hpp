#pragma once
// Settings of one set of cascaded shadow maps, kept by the renderer that owns
// the maps, and the shadow debug mode chosen through the environment.
#include <cstdint>
#include <vector>

#include "lighting/shadow_settings.hpp"

namespace mervane::shadows {

using lighting::ShadowTechnique;

// Shadow debug modes drawn by the terrain shader.
inline constexpr uint32_t kShadowDebugOff = 0;
inline constexpr uint32_t kShadowDebugCascades = 1;
inline constexpr uint32_t kShadowDebugRaw = 2;

// Member defaults are the terrain renderer's values at construction; it sets
// debug_mode from shadow_debug_mode_from_env().
struct CsmConfig {
  std::vector<float> cascade_splits;  // cascade_count + 1 entries once computed
  uint32_t cascade_count = 4;
  uint32_t shadow_map_size = 2048;
  float max_shadow_distance = 3000.0f;
  uint32_t pcf_kernel_size = 3;
  float depth_bias = 0.0005f;
  float slope_bias = 0.001f;
  float peter_panning_offset = 0.0002f;
  uint32_t debug_mode = kShadowDebugOff;
  bool enable_evsm = true;
  // Carried for the moment techniques; no cascade code reads them.
  float evsm_positive_exponent = 40.0f;
  float evsm_negative_exponent = 40.0f;
  float depth_clip_factor = 1.0f;
  float cascade_blend_fraction = 0.1f;
  bool enable_unclipped_depth = false;
  bool stabilize_cascades = true;
};

// MERVANE_TERRAIN_SHADOW_DEBUG: exactly "1" or "cascades" gives 1, exactly "2"
// or "raw" gives 2; unset, not UTF-8 or anything else gives 0. Read when a
// renderer is built; later changes do not reach it.
uint32_t shadow_debug_mode_from_env();

}  // namespace mervane::shadows
