/*
 * Maps a numeric light type code to its display name, following the LightType values 0 to 6 and
 * returning "Unknown" for any other code.
 */
#include "lighting/light_gpu.hpp"

namespace mervane::lighting {

const char* light_type_name(uint32_t code) {
  switch (code) {
    case 0: return "Directional";
    case 1: return "Point";
    case 2: return "Spot";
    case 3: return "Environment";
    case 4: return "AreaRect";
    case 5: return "AreaDisk";
    case 6: return "AreaSphere";
    default: return "Unknown";
  }
}

}  // namespace mervane::lighting
