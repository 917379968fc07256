#pragma once
// The page table: a storage buffer of PageTableEntry records mirroring the
// height mosaic's tile -> slot map.
//
//   auto table = create_page_table(device, mosaic.slots.tiles_x * mosaic.slots.tiles_y);
//   write_page_table(*table, queue, mosaic);   // every record, zeros after the resident ones
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "terrain/page_table_entry.hpp"
#include "terrain/stream/mosaic_slots.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct PageTable {
  gpu::Buffer buffer;  // "terrain-page-table", max(32, 32 x capacity) bytes
  uint64_t capacity = 0;
};

Result<PageTable, std::string> create_page_table(WGPUDevice device, uint64_t capacity);

// The records of the first min(resident, capacity) tiles of the slot map,
// then zero records up to the capacity.
std::vector<PageTableEntry> page_table_records(const MosaicSlots& mosaic, uint64_t capacity);

// Writes all `capacity` records, so no record of an evicted tile remains.
void write_page_table(const PageTable& table, WGPUQueue queue, const MosaicSlots& mosaic);

}  // namespace mervane::terrain
