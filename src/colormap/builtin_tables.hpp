#pragma once
// RGB bytes of the built-in ramps, 256 entries each.
#include <cstdint>

namespace mervane::colormap::tables {

extern const uint8_t kViridis[256][3];
extern const uint8_t kMagma[256][3];
extern const uint8_t kTerrain[256][3];

}  // namespace mervane::colormap::tables
