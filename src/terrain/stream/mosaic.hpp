#pragma once
// GPU tile mosaics: one texture of tiles_x x tiles_y square slots with its
// view and sampler, and the slot bookkeeping of mosaic_slots.hpp.
//
//   auto m = create_height_mosaic(device, cache, {.tile_px = 64, .tiles_x = 4, .tiles_y = 4}, true);
//   auto slot = write_height_tile(*m, device, queue, id, samples);  // assigns, converts, pads, writes
#include <cstdint>
#include <span>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "terrain/raster_pipeline.hpp"
#include "terrain/stream/mosaic_slots.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct TileMosaic {
  MosaicSlots slots;
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
  WGPUTextureFormat format = WGPUTextureFormat_R32Float;
};
struct HeightMosaic : TileMosaic {};
struct OverlayMosaic : TileMosaic {};

// The size check of check_mosaic_size comes first. "terrain-height-mosaic-
// r32f", or "-rg16f" when filter_linear and 32-bit floats are not
// filterable on the device.
Result<HeightMosaic, std::string> create_height_mosaic(WGPUDevice device, gpu::PipelineCache& cache,
                                                       MosaicSlots slots, bool filter_linear);
// "terrain-color-mosaic-rgba8", sRGB or linear.
Result<OverlayMosaic, std::string> create_overlay_mosaic(WGPUDevice device, gpu::PipelineCache& cache,
                                                         MosaicSlots slots, bool srgb, bool filter_linear);

// tile_px^2 samples: "height_data length mismatch: got <n>, expected <m>",
// then the slot messages; the texels go to the slot through the queue.
Result<Slot, std::string> write_height_tile(HeightMosaic& mosaic, WGPUDevice device, WGPUQueue queue,
                                            const TileId& id, std::span<const float> samples);
// tile_px^2 x 4 bytes: "rgba_data length mismatch: got <n>, expected <m>".
Result<Slot, std::string> write_overlay_tile(OverlayMosaic& mosaic, WGPUDevice device, WGPUQueue queue,
                                             const TileId& id, std::span<const uint8_t> rgba);

// 1 / tiles (1 for 0) and the counts.
MosaicParams mosaic_params(uint32_t tiles_x, uint32_t tiles_y);

}  // namespace mervane::terrain
