/*
 * Maps the shadow debug environment variable to a mode constant; only the four exact spellings
 * select a mode other than off.
 */
#include "shadows/csm_config.hpp"

#include "util/utf8.hpp"

namespace mervane::shadows {

uint32_t shadow_debug_mode_from_env() {
  const std::optional<std::string> v = env_utf8("MERVANE_TERRAIN_SHADOW_DEBUG");
  if (!v) return kShadowDebugOff;
  if (*v == "1" || *v == "cascades") return kShadowDebugCascades;
  if (*v == "2" || *v == "raw") return kShadowDebugRaw;
  return kShadowDebugOff;
}

}  // namespace mervane::shadows
