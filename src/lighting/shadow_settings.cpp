/*
 * Names the shadow techniques, validates ShadowSettings into the ShadowRecord the shaders read,
 * and estimates shadow-map memory. One name table serves both directions of the name conversion.
 * validate_shadow_settings resolves the name, checks the map resolution, then checks only the
 * parameters the chosen technique uses. shadow_memory_mb runs the same validation before sizing
 * the map.
 */
#include "lighting/shadow_settings.hpp"

#include <array>

namespace mervane::lighting {
namespace {

struct TechniqueName {
  ShadowTechnique technique;
  const char* name;
};

// Each technique appears once, so the name lookup and the reverse lookup agree.
constexpr std::array<TechniqueName, 7> kTechniques{{
    {ShadowTechnique::Hard, "Hard"},
    {ShadowTechnique::PCF, "PCF"},
    {ShadowTechnique::PCSS, "PCSS"},
    {ShadowTechnique::VSM, "VSM"},
    {ShadowTechnique::EVSM, "EVSM"},
    {ShadowTechnique::MSM, "MSM"},
    {ShadowTechnique::CSM, "CSM"},
}};

}  // namespace

std::optional<ShadowTechnique> parse_shadow_technique(std::string_view name) {
  for (const auto& t : kTechniques)
    if (name == t.name) return t.technique;
  return std::nullopt;
}

const char* shadow_technique_name(ShadowTechnique t) {
  for (const auto& e : kTechniques)
    if (e.technique == t) return e.name;
  return "Unknown";
}

bool is_moment_technique(ShadowTechnique t) {
  return t == ShadowTechnique::VSM || t == ShadowTechnique::EVSM || t == ShadowTechnique::MSM;
}

// CSM has the largest value, so codes 0 to 6 cast directly and any larger code falls back to PCF.
ShadowTechnique shadow_technique_from_value(uint32_t value) {
  return value <= static_cast<uint32_t>(ShadowTechnique::CSM) ? static_cast<ShadowTechnique>(value)
                                                                : ShadowTechnique::PCF;
}

Result<ShadowRecord, std::string> validate_shadow_settings(const ShadowSettings& s) {
  std::optional<ShadowTechnique> technique = parse_shadow_technique(s.technique);
  if (!technique) return "Unknown shadow technique: " + s.technique;
  // Zero must be refused here, because the power-of-two test below would pass it: 0 & (0 - 1) is
  // 0.
  if (s.map_res == 0) return std::string("map_res must be greater than zero");
  if (s.map_res > kMaxShadowMapRes) return "map_res must be <= 4096, got " + std::to_string(s.map_res);
  // A power of two has a single set bit, so clearing its lowest bit leaves zero: 1024 & 1023 is 0,
  // while 1536 & 1535 is 1024.
  if ((s.map_res & (s.map_res - 1)) != 0) return "map_res must be power of two, got " + std::to_string(s.map_res);

  // Comparisons are written so that NaN passes.
  if (is_moment_technique(*technique)) {
    if (s.moment_bias <= 0.0f) return std::string("moment_bias must be positive for moment-based techniques");
  } else if (*technique == ShadowTechnique::PCSS) {
    if (s.pcss_blocker_radius < 0.0f) return std::string("pcss_blocker_radius must be non-negative");
    if (s.pcss_filter_radius < 0.0f) return std::string("pcss_filter_radius must be non-negative");
    if (s.light_size <= 0.0f) return std::string("light_size must be positive for PCSS");
  }

  ShadowRecord r;
  r.technique = static_cast<uint32_t>(*technique);
  r.map_res = s.map_res;
  r.bias = s.bias;
  r.normal_bias = s.normal_bias;
  r.softness = s.softness;
  r.pcss_blocker_radius = s.pcss_blocker_radius;
  r.pcss_filter_radius = s.pcss_filter_radius;
  r.light_size = s.light_size;
  r.moment_bias = s.moment_bias;
  return r;
}

Result<double, std::string> shadow_memory_mb(const ShadowSettings& s) {
  auto record = validate_shadow_settings(s);
  if (!record) return record.error();
  // Widened to 64 bits before multiplying; after validation map_res is at most 4096, so there are
  // at most 16,777,216 texels.
  uint64_t texels = uint64_t{s.map_res} * s.map_res;
  uint64_t bytes = 4 * texels;  // depth
  // The technique is taken from the validated record rather than parsed again. Moment techniques
  // add per-texel storage to the 4-byte depth: 8 bytes for VSM, 16 for EVSM and MSM.
  switch (static_cast<ShadowTechnique>(record->technique)) {
    case ShadowTechnique::VSM: bytes += 8 * texels; break;
    case ShadowTechnique::EVSM:
    case ShadowTechnique::MSM: bytes += 16 * texels; break;
    default: break;
  }
  // Example: PCF at 2048 gives 4 × 4,194,304 bytes = 16 MiB; VSM at 2048 gives 12 × 4,194,304
  // bytes = 48 MiB.
  return static_cast<double>(bytes) / 1048576.0;
}

}  // namespace mervane::lighting
