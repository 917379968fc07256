#pragma once
// The process-wide cascaded-shadow configuration behind the module's shadow
// functions: its defaults, its checks and its cascade table. No renderer
// reads it. Each operation takes the one lock once; callers build their
// results after it returns.
//
//   if (auto ok = configure_csm(args); !ok) raise ValueError(ok.error());
//   std::vector<CsmCascade> table = csm_cascade_info();
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::shadows {

struct CsmCascade {
  float near_distance = 0.0f;
  float far_distance = 0.0f;
  float texel_size = 0.0f;
};

struct CsmState {
  std::vector<CsmCascade> cascades;  // from compute_csm_cascades
  uint32_t cascade_count = 3;
  uint32_t shadow_map_size = 2048;
  float max_shadow_distance = 200.0f;
  uint32_t pcf_kernel_size = 3;
  float depth_bias = 0.005f;
  float slope_bias = 0.01f;
  float peter_panning_offset = 0.001f;
  uint32_t debug_mode = 0;
  bool enable_evsm = false;
  std::array<float, 3> light_direction{0.0f, -1.0f, 0.0f};
  float near_plane = 0.1f;
  bool enabled = false;
};

// The arguments of configure_csm.
struct CsmConfigArgs {
  uint32_t cascade_count = 0;
  uint32_t shadow_map_size = 0;
  float max_shadow_distance = 0.0f;
  uint32_t pcf_kernel_size = 0;
  float depth_bias = 0.0f;
  float slope_bias = 0.0f;
  float peter_panning_offset = 0.0f;
  uint32_t debug_mode = 0;
  bool enable_evsm = false;
};

// The first failed check's message ("cascade_count must be between 2 and 4",
// …); a NaN passes the float checks.
Result<void, std::string> validate_csm_config(const CsmConfigArgs& args);

// The bias checks of validate_csm_config and set_csm_bias_params, in that
// order; a NaN passes.
Result<void, std::string> check_csm_biases(float depth_bias, float slope_bias, float peter_panning_offset);

// The shadow map size check of validate_csm_config, for renderers that take
// their size from elsewhere.
Result<void, std::string> check_shadow_map_size(uint32_t size);

// Replaces state.cascades with the practical split scheme (weight 0.75 on the
// logarithmic term) from max(near_plane, 0.05) to max_shadow_distance.
void compute_csm_cascades(CsmState& state);

// ---- operations on the process-wide state (created with its defaults and
// table on first use) -------------------------------------------------------

Result<void, std::string> configure_csm(const CsmConfigArgs& args);
void set_csm_enabled(bool enabled);
// A direction of length² ≤ 1e-6 stores (0, -1, 0); others are normalised.
void set_csm_light_direction(const std::array<float, 3>& direction);
Result<void, std::string> set_csm_pcf_kernel(uint32_t kernel_size);
Result<void, std::string> set_csm_bias_params(float depth_bias, float slope_bias, float peter_panning_offset);
Result<void, std::string> set_csm_debug_mode(uint32_t mode);
std::vector<CsmCascade> csm_cascade_info();
// Both depth_bias and peter_panning_offset above 0.0001.
bool validate_csm_peter_panning();
// A copy of the whole state, read under the lock.
CsmState csm_state_snapshot();

}  // namespace mervane::shadows
