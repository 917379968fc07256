/*
 * Builds the GPU height and overlay mosaics and writes single tiles into their slots. The create
 * functions check the size, pick a texture format and call make_texture, which creates the
 * texture, view and sampler inside an error scope. The write functions check the data length, take
 * a slot from the slot bookkeeping, convert heights to texels, and hand the bytes to write_slot.
 * write_slot pads rows to the copy pitch and writes them through the queue.
 */
#include "terrain/stream/mosaic.hpp"

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::terrain {
namespace {

constexpr WGPUTextureUsage kMosaicUsage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding;

Result<void, std::string> make_texture(TileMosaic& m, WGPUDevice device, gpu::PipelineCache& cache,
                                       const char* label, const char* sampler_label, bool filter_linear) {
  const MosaicSlots& s = m.slots;
  gpu::ErrorScope scope(device);
  // The texture covers the whole grid of slots: tile_px 64 with 4 x 4 tiles gives 256 x 256
  // texels.
  auto tex = gpu::create_texture(device, {.label = label, .width = s.tile_px * s.tiles_x,
                                          .height = s.tile_px * s.tiles_y, .format = m.format,
                                          .usage = kMosaicUsage});
  if (!tex) return tex.error().message;
  auto view = gpu::create_view(tex->get(), label);
  if (!view) return view.error().message;
  const WGPUFilterMode filter = filter_linear ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
  // The sampler comes from the pipeline cache and uses the same filter for magnification and
  // minification.
  auto sampler = cache.sampler({.label = sampler_label, .mag_filter = filter, .min_filter = filter});
  if (!sampler) return sampler.error().message;
  if (auto e = scope.finish()) return e->message;
  // The mosaic's handles are assigned only after every step and the error scope succeed, so a
  // failure leaves them unchanged.
  m.texture = std::move(tex).value();
  m.view = std::move(view).value();
  m.sampler = std::move(sampler).value();
  return {};
}

std::string mismatch(const char* what, uint64_t got, uint64_t expected) {
  return std::string(what) + " length mismatch: got " + std::to_string(got) + ", expected " +
         std::to_string(expected);
}

// Pads rows to the copy pitch when needed and writes one slot.
Result<void, std::string> write_slot(const TileMosaic& m, WGPUDevice device, WGPUQueue queue, const Slot& slot,
                                     std::span<const uint8_t> texels) {
  const uint32_t px = m.slots.tile_px;
  // Every format used here takes 4 bytes per texel (R32Float, RG16Float, RGBA8), so one slot row
  // is tile_px x 4 bytes.
  const size_t row = size_t(px) * 4;
  const size_t padded = padded_bytes_per_row(row);
  std::vector<uint8_t> chunked;
  // When padded_bytes_per_row gives a wider pitch, rows are copied into a zero-filled buffer of
  // that pitch. chunked is declared outside the branch so texels still points at live data during
  // the write.
  if (padded != row) {
    chunked = copy_rows_chunked(texels, row, padded, px);
    texels = chunked;
  }
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = m.texture.get();
  // Slot (sx, sy) starts at texel (sx x px, sy x px); for example, slot (2, 1) with px 64 starts
  // at (128, 64).
  dst.origin = {slot.sx * px, slot.sy * px, 0};
  dst.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.bytesPerRow = static_cast<uint32_t>(padded);
  layout.rowsPerImage = px;
  const WGPUExtent3D extent{px, px, 1};
  gpu::ErrorScope scope(device);
  // The write is only queued here; streaming.cpp submits pending writes after its uploads.
  gpu::write_texture(queue, &dst, texels.data(), texels.size(), &layout, &extent);
  if (auto e = scope.finish()) return e->message;
  return {};
}

}  // namespace

Result<HeightMosaic, std::string> create_height_mosaic(WGPUDevice device, gpu::PipelineCache& cache,
                                                       MosaicSlots slots, bool filter_linear) {
  if (auto ok = check_mosaic_size(slots.tile_px, slots.tiles_x, slots.tiles_y); !ok) return std::move(ok).error();
  HeightMosaic m;
  m.slots = std::move(slots);
  // RG16Float is chosen only when linear filtering is requested and the device cannot filter
  // 32-bit floats; nearest filtering always keeps R32Float.
  const bool half = filter_linear && !gpu::device_has_feature(device, WGPUFeatureName_Float32Filterable);
  m.format = half ? WGPUTextureFormat_RG16Float : WGPUTextureFormat_R32Float;
  const char* label = half ? "terrain-height-mosaic-rg16f" : "terrain-height-mosaic-r32f";
  if (auto ok = make_texture(m, device, cache, label, "terrain-height-mosaic-sampler", filter_linear); !ok)
    return std::move(ok).error();
  return m;
}

Result<OverlayMosaic, std::string> create_overlay_mosaic(WGPUDevice device, gpu::PipelineCache& cache,
                                                         MosaicSlots slots, bool srgb, bool filter_linear) {
  if (auto ok = check_mosaic_size(slots.tile_px, slots.tiles_x, slots.tiles_y); !ok) return std::move(ok).error();
  OverlayMosaic m;
  m.slots = std::move(slots);
  // Overlay slots are always assigned through the slot map and LRU, so any fixed_lod passed in is
  // cleared.
  m.slots.fixed_lod.reset();
  m.format = srgb ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
  if (auto ok = make_texture(m, device, cache, "terrain-color-mosaic-rgba8", "terrain-color-mosaic-sampler",
                             filter_linear);
      !ok)
    return std::move(ok).error();
  return m;
}

Result<Slot, std::string> write_height_tile(HeightMosaic& m, WGPUDevice device, WGPUQueue queue, const TileId& id,
                                            std::span<const float> samples) {
  // tile_px 64 expects 4096 samples.
  const uint64_t expected = uint64_t(m.slots.tile_px) * m.slots.tile_px;
  if (samples.size() != expected) return mismatch("height_data", samples.size(), expected);
  // The slot is assigned before the samples are converted and written.
  auto slot = assign_slot(m.slots, id, MosaicKind::Height);
  if (!slot) return slot;
  // Samples are converted to half floats exactly when the mosaic chose RG16Float.
  const std::vector<uint8_t> texels = height_texels(samples, m.format == WGPUTextureFormat_RG16Float);
  if (auto ok = write_slot(m, device, queue, *slot, texels); !ok) return std::move(ok).error();
  return slot;
}

Result<Slot, std::string> write_overlay_tile(OverlayMosaic& m, WGPUDevice device, WGPUQueue queue,
                                             const TileId& id, std::span<const uint8_t> rgba) {
  // Four bytes per texel: tile_px 64 expects 16384 bytes.
  const uint64_t expected = uint64_t(m.slots.tile_px) * m.slots.tile_px * 4;
  if (rgba.size() != expected) return mismatch("rgba_data", rgba.size(), expected);
  auto slot = assign_slot(m.slots, id, MosaicKind::Overlay);
  if (!slot) return slot;
  if (auto ok = write_slot(m, device, queue, *slot, rgba); !ok) return std::move(ok).error();
  return slot;
}

MosaicParams mosaic_params(uint32_t tiles_x, uint32_t tiles_y) {
  // A zero count gives a scale of 1 instead of dividing by zero; 4 tiles give 0.25.
  return {tiles_x ? 1.0f / float(tiles_x) : 1.0f, tiles_y ? 1.0f / float(tiles_y) : 1.0f, tiles_x, tiles_y};
}

}  // namespace mervane::terrain
