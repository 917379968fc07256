/*
 * Sums the per-category sizes with saturation and logs them against the fixed 512 MiB budget:
 * first the total at info or warning level, then each category at info level.
 */
#include "core/memory_budget.hpp"

#include <limits>
#include <string>

#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane {
namespace {

constexpr std::string_view kTarget = "mervane::util::memory_budget";

// Bytes as MiB in single precision, two decimals.
std::string mib(uint64_t bytes) {
  // Multiplies by the reciprocal of 2^20 in float; 536870912 bytes gives 512.00. Large values lose
  // precision in the float conversion before formatting.
  const float v = static_cast<float>(bytes) * (1.0f / 1048576.0f);
  return fmt::fixed(v, 2);
}

}  // namespace

uint64_t MemoryBudget::total() const {
  uint64_t sum = 0;
  for (uint64_t part : {material_textures, ibl_irradiance, ibl_specular, ibl_brdf_lut, other}) {
    // The check before each addition caps the sum at the largest uint64_t value instead of letting
    // it wrap.
    if (sum > std::numeric_limits<uint64_t>::max() - part) return std::numeric_limits<uint64_t>::max();
    sum += part;
  }
  return sum;
}

void log_memory_usage(const MemoryBudget& budget, std::string_view tier) {
  // Nothing is formatted unless a sink takes the records (Warn admits less than Info).
  if (!log::enabled(log::Level::Warn)) return;
  const uint64_t total = budget.total();
  if (total <= kMemoryBudgetBytes) {
    log::info(kTarget, "Memory usage: ", mib(total), " MiB / 512 MiB (tier: ", tier, ")");
  } else {
    log::warn(kTarget, "Memory usage EXCEEDS budget: ", mib(total), " MiB / 512 MiB (tier: ", tier, ")");
  }
  // The per-category breakdown needs Info; the total line above only needs Warn to be enabled.
  if (!log::enabled(log::Level::Info)) return;
  log::info(kTarget, "  Material textures: ", mib(budget.material_textures), " MiB");
  log::info(kTarget, "  IBL irradiance:    ", mib(budget.ibl_irradiance), " MiB");
  log::info(kTarget, "  IBL specular:      ", mib(budget.ibl_specular), " MiB");
  log::info(kTarget, "  IBL BRDF LUT:      ", mib(budget.ibl_brdf_lut), " MiB");
  // Other is left out when it is zero; the other four categories always appear.
  if (budget.other != 0) log::info(kTarget, "  Other:             ", mib(budget.other), " MiB");
}

}  // namespace mervane
