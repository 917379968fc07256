/*
 * Keeps one process-wide CsmState behind a mutex, created on first use with its defaults and a
 * computed cascade table. Each setter checks its arguments before taking the lock, then applies
 * them inside a single with_state call; readers copy out under the same lock. compute_csm_cascades
 * works only on the state passed to it. It runs in the Global constructor and in configure_csm;
 * the other setters leave the table as it is.
 */
#include "shadows/csm_state.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace mervane::shadows {
namespace {

// kMinCascades is also the floor on the count inside compute_csm_cascades.
constexpr uint32_t kMinCascades = 2, kMaxCascades = 4;
constexpr uint32_t kMinMapSize = 512, kMaxMapSize = 8192;
// A floor on the near plane, so far / near stays finite.
constexpr float kMinNear = 0.05f;

bool valid_pcf_kernel(uint32_t k) { return k == 1 || k == 3 || k == 5 || k == 7; }

struct Global {
  std::mutex mutex;
  CsmState state;
  // Computing here means the first reader already sees a table: 3 cascades from 0.1 to 200.
  Global() { compute_csm_cascades(state); }
};

Global& global() {
  // Function-local statics are initialised exactly once, even under concurrent first calls.
  static Global g;  // created once, thread-safe
  return g;
}

// Returns whatever f returns. The lock is held for the whole call, and std::mutex is not
// recursive, so f must not call with_state itself.
template <class F>
auto with_state(F&& f) {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  return f(g.state);
}

}  // namespace

Result<void, std::string> check_shadow_map_size(uint32_t size) {
  // Both bounds are inclusive: 512 and 8192 pass.
  if (size < kMinMapSize || size > kMaxMapSize)
    return "shadow_map_size must be between " + std::to_string(kMinMapSize) + " and " + std::to_string(kMaxMapSize);
  return {};
}

// Comparisons written so that a NaN passes.
Result<void, std::string> check_csm_biases(float depth_bias, float slope_bias, float peter_panning_offset) {
  if (depth_bias < 0.0f) return std::string("depth_bias must be non-negative");
  if (slope_bias < 0.0f) return std::string("slope_bias must be non-negative");
  if (peter_panning_offset < 0.0f) return std::string("peter_panning_offset must be non-negative");
  return {};
}

Result<void, std::string> validate_csm_config(const CsmConfigArgs& a) {
  if (a.cascade_count < kMinCascades || a.cascade_count > kMaxCascades)
    return "cascade_count must be between " + std::to_string(kMinCascades) + " and " + std::to_string(kMaxCascades);
  if (auto ok = check_shadow_map_size(a.shadow_map_size); !ok) return ok;
  if (!valid_pcf_kernel(a.pcf_kernel_size)) return std::string("pcf_kernel_size must be 1, 3, 5, or 7");
  // Written as `<=`, so NaN and positive infinity both pass.
  if (a.max_shadow_distance <= 0.0f) return std::string("max_shadow_distance must be positive");
  if (auto ok = check_csm_biases(a.depth_bias, a.slope_bias, a.peter_panning_offset); !ok) return ok;
  if (a.debug_mode > 2) return std::string("debug_mode must be 0, 1, or 2");
  return {};
}

void compute_csm_cascades(CsmState& s) {
  const uint32_t n = std::max(s.cascade_count, kMinCascades);
  const float near = std::max(s.near_plane, kMinNear);
  float far = s.max_shadow_distance;
  // Replaces NaN and keeps far at least 0.001 past near, so every cascade has positive depth.
  if (std::isnan(far) || far < near + 0.001f) far = near + 0.001f;
  const float ratio = std::max(far / near, 1.0001f);

  std::vector<float> splits(n + 1);
  splits[0] = near;
  splits[n] = far;
  // With near 0.1, far 200 and 3 cascades, the ratio is 2000. At t = 1/3, the log term is 1.26 and
  // the linear term is 66.73, giving a split of 17.63. At t = 2/3, the log term is 15.87 and the
  // linear term is 133.37, giving 45.24. The splits are therefore 0.1, 17.63, 45.24 and 200.
  for (uint32_t i = 1; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float log_split = near * std::pow(ratio, t);
    const float linear_split = near + (far - near) * t;
    splits[i] = 0.75f * log_split + 0.25f * linear_split;
  }
  std::vector<CsmCascade> cascades;
  cascades.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float extent = std::max(std::fabs(splits[i + 1] - splits[i]), 0.001f);
    // Texel size is cascade depth over map size. The last cascade above gives 154.76 / 2048 ≈
    // 0.0756.
    const float texel = std::max(extent / static_cast<float>(s.shadow_map_size), 0.000001f);
    cascades.push_back({splits[i], splits[i + 1], texel});
  }
  s.cascades = std::move(cascades);
}

Result<void, std::string> configure_csm(const CsmConfigArgs& a) {
  // Checked before locking, so a rejected call leaves the state untouched.
  if (auto ok = validate_csm_config(a); !ok) return ok;
  return with_state([&](CsmState& s) -> Result<void, std::string> {
    // The settings and the recomputed table change under one lock, so no reader sees new settings
    // with an old table.
    s.cascade_count = a.cascade_count;
    s.shadow_map_size = a.shadow_map_size;
    s.max_shadow_distance = a.max_shadow_distance;
    s.pcf_kernel_size = a.pcf_kernel_size;
    s.depth_bias = a.depth_bias;
    s.slope_bias = a.slope_bias;
    s.peter_panning_offset = a.peter_panning_offset;
    s.debug_mode = a.debug_mode;
    s.enable_evsm = a.enable_evsm;
    compute_csm_cascades(s);
    return {};
  });
}

void set_csm_enabled(bool enabled) {
  with_state([&](CsmState& s) { s.enabled = enabled; });
}

void set_csm_light_direction(const std::array<float, 3>& d) {
  // In double, so a long finite vector does not overflow to a zero direction.
  const double x = d[0], y = d[1], z = d[2], len2 = x * x + y * y + z * z;
  with_state([&](CsmState& s) {
    // The test uses the squared length: (0.0005, 0, 0) has 2.5e-7 and stores the default.
    if (len2 <= 0.000001) {
      s.light_direction = {0.0f, -1.0f, 0.0f};
    } else {
      const double len = std::sqrt(len2);
      s.light_direction = {float(x / len), float(y / len), float(z / len)};
    }
  });
}

Result<void, std::string> set_csm_pcf_kernel(uint32_t kernel_size) {
  if (!valid_pcf_kernel(kernel_size)) return std::string("pcf_kernel_size must be 1, 3, 5, or 7");
  with_state([&](CsmState& s) { s.pcf_kernel_size = kernel_size; });
  return {};
}

Result<void, std::string> set_csm_bias_params(float depth_bias, float slope_bias, float peter_panning_offset) {
  if (auto ok = check_csm_biases(depth_bias, slope_bias, peter_panning_offset); !ok) return ok;
  with_state([&](CsmState& s) {
    s.depth_bias = depth_bias;
    s.slope_bias = slope_bias;
    s.peter_panning_offset = peter_panning_offset;
  });
  return {};
}

Result<void, std::string> set_csm_debug_mode(uint32_t mode) {
  if (mode > 2) return std::string("debug_mode must be 0, 1, or 2");
  with_state([&](CsmState& s) { s.debug_mode = mode; });
  return {};
}

std::vector<CsmCascade> csm_cascade_info() {
  // The vector is copied while the lock is held, so the caller's copy cannot change afterwards.
  return with_state([](CsmState& s) { return s.cascades; });
}

bool validate_csm_peter_panning() {
  // Strictly above 0.0001, so the defaults (0.005 and 0.001) give true.
  return with_state([](CsmState& s) { return s.depth_bias > 0.0001f && s.peter_panning_offset > 0.0001f; });
}

CsmState csm_state_snapshot() {
  return with_state([](CsmState& s) { return s; });
}

}  // namespace mervane::shadows
