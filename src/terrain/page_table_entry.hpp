#pragma once
// One record of a page-table storage buffer: a resident terrain tile and the
// mosaic slot it lives in. Shaders read the array length and `slot`.
#include <cstddef>
#include <cstdint>

namespace mervane::terrain {

struct PageTableEntry {
  uint32_t lod = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t _pad0 = 0;
  uint32_t sx = 0;
  uint32_t sy = 0;
  uint32_t slot = 0;
  uint32_t _pad1 = 0;
};
static_assert(sizeof(PageTableEntry) == 32 && offsetof(PageTableEntry, slot) == 24);

}  // namespace mervane::terrain
