#pragma once
// Per-category GPU memory report of the terrain renderer against a fixed
// 512 MiB budget, written through the logger.
#include <cstdint>
#include <string_view>

namespace mervane {

inline constexpr uint64_t kMemoryBudgetBytes = 512ull * 1024 * 1024;

struct MemoryBudget {
  uint64_t material_textures = 0;
  uint64_t ibl_irradiance = 0;
  uint64_t ibl_specular = 0;
  uint64_t ibl_brdf_lut = 0;
  uint64_t other = 0;

  // Sum of the five categories (saturating).
  uint64_t total() const;
};

// Logs the total against the budget (info when within, a warning when above)
// and one line per category, under the target "mervane::util::memory_budget".
// `tier` names the caller's quality level ("Low" … "Ultra").
void log_memory_usage(const MemoryBudget& budget, std::string_view tier);

}  // namespace mervane
