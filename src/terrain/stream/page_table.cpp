/*
 * Creates the GPU storage buffer behind the page table and refills it from a MosaicSlots; each
 * write rebuilds every record from the current slot map, so nothing from an earlier write
 * survives.
 */
#include "terrain/stream/page_table.hpp"

#include <algorithm>

#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::terrain {

Result<PageTable, std::string> create_page_table(WGPUDevice device, uint64_t capacity) {
  // A capacity of 0 still gets a 32-byte buffer; write_page_table then writes nothing to it.
  const uint64_t size = std::max<uint64_t>(32, 32 * capacity);
  gpu::ErrorScope scope(device);
  auto buffer = gpu::create_buffer(device, "terrain-page-table", size,
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  if (auto e = scope.finish()) return e->message;
  if (!buffer) return buffer.error().message;
  return PageTable{std::move(buffer).value(), capacity};
}

std::vector<PageTableEntry> page_table_records(const MosaicSlots& mosaic, uint64_t capacity) {
  std::vector<PageTableEntry> out(capacity);
  size_t i = 0;
  for (const auto& [id, slot] : mosaic.slots) {
    if (i == capacity) break;
    // Records follow the unordered map's iteration order; the seventh field is the row-major slot
    // index, e.g. slot (1, 1) with tiles_x = 2 gives 3.
    out[i++] = {id.lod, id.x, id.y, 0, slot.sx, slot.sy, slot.sy * mosaic.tiles_x + slot.sx, 0};
  }
  return out;
}

void write_page_table(const PageTable& table, WGPUQueue queue, const MosaicSlots& mosaic) {
  if (table.capacity == 0) return;
  const std::vector<PageTableEntry> records = page_table_records(mosaic, table.capacity);
  gpu::write_buffer(queue, table.buffer.get(), 0, records.data(), records.size() * sizeof(PageTableEntry));
}

}  // namespace mervane::terrain
