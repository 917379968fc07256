#pragma once
// ensure_ibl_resources: makes the irradiance cube, the specular cube and the
// BRDF table of an IblRenderer present and bindable. It supplies the default
// environment when none was uploaded, loads the maps from the on-disk cache
// when a valid file exists, and otherwise runs the precompute passes and
// stores a new file (atomically; a failed store is only logged). A cache
// file that cannot be read or is not valid is a miss: it is logged,
// rebuilt and overwritten. Ends by building the runtime bind group.
#include <cstdint>
#include <span>
#include <vector>

#include "lighting/ibl/renderer.hpp"

namespace mervane::ibl {

Status ensure_ibl_resources(IblRenderer& r, WGPUDevice device, WGPUQueue queue);

// A cube (face `size`, `mips` levels) from its cache payload; the texture
// and its cube view. Error: "IBL cache cubemap payload size mismatch".
struct TextureAndView {
  gpu::Texture texture;
  gpu::TextureView view;
};
Result<TextureAndView, std::string> upload_cached_cubemap(WGPUDevice device, WGPUQueue queue, uint32_t size,
                                                          uint32_t mips, std::span<const uint8_t> payload);
// Error: "IBL cache BRDF payload size mismatch".
Result<TextureAndView, std::string> upload_cached_brdf_lut(WGPUDevice device, WGPUQueue queue, uint32_t width,
                                                           uint32_t height, std::span<const uint8_t> payload);

// The texels of a cube (faces in layer order, mips in order, tight rows) and
// of a square table, waiting for the device.
Result<std::vector<uint8_t>, std::string> download_cubemap(WGPUDevice device, WGPUQueue queue, WGPUTexture cube,
                                                           uint32_t size, uint32_t mips);
Result<std::vector<uint8_t>, std::string> download_brdf_lut(WGPUDevice device, WGPUQueue queue, WGPUTexture lut,
                                                            uint32_t size);

}  // namespace mervane::ibl
